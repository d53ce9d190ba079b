#include "filter/decompress/compression_format.h"

#include <algorithm>
#include <array>
#include <bit>

namespace pelmark {
namespace {

bool StartsWith(std::span<const std::uint8_t> head, std::initializer_list<std::uint8_t> magic) {
    return head.size() >= magic.size() && std::equal(magic.begin(), magic.end(), head.begin());
}

std::uint32_t LittleEndian32(std::span<const std::uint8_t> bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t{bytes[3]} << 24;
}

// bzip2: "BZh", the block size 1-9, then the magic of a first block or of the stream's end.
bool StartsBzip2(std::span<const std::uint8_t> head) {
    if (!StartsWith(head, {'B', 'Z', 'h'}) || head.size() < 10) return false;
    if (head[3] < '1' || head[3] > '9') return false;
    return StartsWith(head.subspan(4), {0x31, 0x41, 0x59, 0x26, 0x53, 0x59}) ||
           StartsWith(head.subspan(4), {0x17, 0x72, 0x45, 0x38, 0x50, 0x90});
}

// A zstd frame, or a skippable frame (0x184D2A50 to 0x184D2A5F) as some tools put first.
bool StartsZstd(std::span<const std::uint8_t> head) {
    if (head.size() < 4) return false;
    const std::uint32_t magic = LittleEndian32(head);
    return magic == 0xFD2FB528 || (magic & 0xFFFFFFF0) == 0x184D2A50;
}

// The legacy .lzma header has no magic: 13 bytes of properties, dictionary size and
// uncompressed size. Only what the tools write is taken: the default properties (lc=3,
// lp=0, pb=2), a dictionary of 2^n or 2^n + 2^(n-1) bytes, and a size that is unknown
// (all ones) or below 2^48, so that text never passes for it.
bool StartsLzma(std::span<const std::uint8_t> head) {
    if (head.size() < 13 || head[0] != 0x5D) return false;
    const std::uint32_t dictionary = LittleEndian32(head.subspan(1));
    const int bits = std::bit_width(dictionary) - 1;
    const bool dictionaryShaped =
        dictionary >= 4096 && (std::has_single_bit(dictionary) || dictionary == (3u << (bits - 1)));
    if (!dictionaryShaped) return false;
    const bool sizeUnknown =
        std::all_of(head.begin() + 5, head.begin() + 13, [](std::uint8_t b) { return b == 0xFF; });
    return sizeUnknown || (head[11] == 0 && head[12] == 0);
}

}  // namespace

CompressionFormat DetectCompression(std::span<const std::uint8_t> head) {
    if (StartsWith(head, {0x1F, 0x8B, 0x08})) return CompressionFormat::kGzip;
    if (StartsBzip2(head)) return CompressionFormat::kBzip2;
    if (StartsWith(head, {0xFD, '7', 'z', 'X', 'Z', 0x00})) return CompressionFormat::kXz;
    if (StartsZstd(head)) return CompressionFormat::kZstd;
    if (StartsWith(head, {0x04, 0x22, 0x4D, 0x18})) return CompressionFormat::kLz4;
    if (StartsLzma(head)) return CompressionFormat::kLzma;
    return CompressionFormat::kNone;
}

bool StartsStream(CompressionFormat format, std::span<const std::uint8_t> head) {
    switch (format) {
        case CompressionFormat::kGzip:
            return StartsWith(head, {0x1F, 0x8B, 0x08});
        case CompressionFormat::kBzip2:
            return StartsBzip2(head);
        case CompressionFormat::kXz:
            return StartsWith(head, {0xFD, '7', 'z', 'X', 'Z', 0x00});
        case CompressionFormat::kZstd:
            return StartsZstd(head);
        case CompressionFormat::kLz4:
            return StartsWith(head, {0x04, 0x22, 0x4D, 0x18}) ||
                   (head.size() >= 4 && (LittleEndian32(head) & 0xFFFFFFF0) == 0x184D2A50);
        case CompressionFormat::kLzma:  // one stream only
        case CompressionFormat::kNone:
            return false;
    }
    return false;
}

std::size_t StreamMagicSize(CompressionFormat format) {
    switch (format) {
        case CompressionFormat::kGzip:
            return 3;
        case CompressionFormat::kBzip2:
            return 10;
        case CompressionFormat::kXz:
            return 6;
        default:
            return 4;
    }
}

std::u16string_view CompressionFormatName(CompressionFormat format) {
    switch (format) {
        case CompressionFormat::kGzip:
            return u"gzip";
        case CompressionFormat::kBzip2:
            return u"bzip2";
        case CompressionFormat::kXz:
            return u"xz";
        case CompressionFormat::kLzma:
            return u"lzma";
        case CompressionFormat::kZstd:
            return u"zstd";
        case CompressionFormat::kLz4:
            return u"lz4";
        case CompressionFormat::kNone:
            break;
    }
    return u"plain";
}

}  // namespace pelmark
