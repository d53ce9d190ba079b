#include "filter/decompress/decompressed_size.h"

#include <lzma.h>

#include <algorithm>
#include <array>

#include "platform/failure.h"
#include "platform/file_access.h"

namespace pelmark {
namespace {

// A regular file read at offsets; a read error or a short file reads as "not there".
struct FileWindow {
    InputFile& file;
    std::uint64_t size;

    /// Reads `count` bytes at `offset`; false when the file does not have them all.
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const {
        if (offset > size || count > size - offset) return false;
        try {
            return file.ReadAt(offset, static_cast<char*>(buffer), count) == count;
        } catch (const Failure&) {
            return false;
        }
    }
};

std::uint64_t LittleEndian(const std::uint8_t* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

std::optional<std::uint64_t> LzmaSize(const FileWindow& file) {
    std::array<std::uint8_t, 13> header;
    if (!file.ReadAt(0, header.data(), header.size())) return {};
    const std::uint64_t size = LittleEndian(header.data() + 5, 8);
    if (size == UINT64_MAX) return {};
    return size;
}

// liblzma's file-info decoder reads the stream footers and indexes from the end backwards,
// asking for the offsets it needs.
std::optional<std::uint64_t> XzSize(const FileWindow& file) {
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_index* index = nullptr;
    if (lzma_file_info_decoder(&stream, &index, UINT64_MAX, file.size) != LZMA_OK) return {};
    std::array<std::uint8_t, 64 << 10> buffer;
    std::uint64_t position = 0;
    std::optional<std::uint64_t> size;
    for (int steps = 0; steps < 1 << 20; ++steps) {
        if (stream.avail_in == 0 && position < file.size) {
            const std::size_t count = static_cast<std::size_t>(
                std::min<std::uint64_t>(buffer.size(), file.size - position));
            if (!file.ReadAt(position, buffer.data(), count)) break;
            stream.next_in = buffer.data();
            stream.avail_in = count;
            position += count;
        }
        const lzma_ret result = lzma_code(&stream, LZMA_RUN);
        if (result == LZMA_SEEK_NEEDED) {
            position = stream.seek_pos;
            stream.avail_in = 0;
            continue;
        }
        if (result == LZMA_STREAM_END) size = lzma_index_uncompressed_size(index);
        if (result != LZMA_OK) break;
    }
    if (index) lzma_index_end(index, nullptr);
    lzma_end(&stream);
    return size;
}

// A zstd frame's header: its descriptor byte says which fields follow the magic number.
struct ZstdFrameHeader {
    std::size_t size = 0;  ///< bytes of the header, magic number included
    std::optional<std::uint64_t> contentSize;
    bool checksum = false;
};

std::optional<ZstdFrameHeader> ParseZstdFrameHeader(const std::uint8_t* bytes, std::size_t count) {
    if (count < 5 || LittleEndian(bytes, 4) != 0xFD2FB528) return {};
    const std::uint8_t descriptor = bytes[4];
    if (descriptor & 0x08) return {};  // the reserved bit
    const bool singleSegment = descriptor & 0x20;
    constexpr int kDictionaryIdSizes[] = {0, 1, 2, 4};
    const int contentSizeSizes[] = {singleSegment ? 1 : 0, 2, 4, 8};
    const int contentSizeBytes = contentSizeSizes[descriptor >> 6];
    ZstdFrameHeader header;
    header.checksum = descriptor & 0x04;
    const std::size_t contentSizeAt =
        5 + (singleSegment ? 0 : 1) + kDictionaryIdSizes[descriptor & 3];
    header.size = contentSizeAt + contentSizeBytes;
    if (header.size > count) return {};
    if (contentSizeBytes > 0) {
        header.contentSize = LittleEndian(bytes + contentSizeAt, contentSizeBytes);
        if (contentSizeBytes == 2) *header.contentSize += 256;
    }
    return header;
}

// Walks the frames and, within each, the block headers, to find where the next frame
// starts; a frame that does not state its content size leaves the total unknown.
std::optional<std::uint64_t> ZstdSize(const FileWindow& file) {
    constexpr int kMostBlocks = 1 << 22;
    std::uint64_t position = 0;
    std::uint64_t total = 0;
    int blocks = 0;
    while (position < file.size) {
        std::array<std::uint8_t, 18> bytes{};  // the longest frame header
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), file.size - position));
        if (count < 8 || !file.ReadAt(position, bytes.data(), count)) return {};
        if ((LittleEndian(bytes.data(), 4) & 0xFFFFFFF0) == 0x184D2A50) {  // skippable
            position += 8 + LittleEndian(bytes.data() + 4, 4);
            continue;
        }
        const std::optional<ZstdFrameHeader> frame = ParseZstdFrameHeader(bytes.data(), count);
        if (!frame || !frame->contentSize) return {};
        total += *frame->contentSize;
        position += frame->size;
        for (bool last = false; !last;) {
            std::array<std::uint8_t, 3> block;
            if (++blocks > kMostBlocks || !file.ReadAt(position, block.data(), 3)) return {};
            const std::uint64_t fields = LittleEndian(block.data(), 3);
            last = (fields & 1) != 0;
            const std::uint64_t type = fields >> 1 & 3;
            if (type == 3) return {};
            position += 3 + (type == 1 ? 1 : fields >> 3);  // an RLE block holds one byte
        }
        if (frame->checksum) position += 4;
    }
    if (position != file.size) return {};
    return total;
}

}  // namespace

std::optional<CompressionFormat> DetectFileCompression(InputFile& file) {
    if (!file.IsRegular()) return {};
    std::array<std::uint8_t, kCompressionMagicSize> head{};
    const std::size_t got = file.ReadAt(0, reinterpret_cast<char*>(head.data()), head.size());
    return DetectCompression({head.data(), got});
}

std::optional<std::uint64_t> ExactDecompressedSize(InputFile& file, CompressionFormat format) {
    if (!file.IsRegular()) return {};
    const FileWindow window{file, file.Size()};
    switch (format) {
        case CompressionFormat::kXz:
            return XzSize(window);
        case CompressionFormat::kLzma:
            return LzmaSize(window);
        case CompressionFormat::kZstd:
            return ZstdSize(window);
        default:
            return {};
    }
}

}  // namespace pelmark
