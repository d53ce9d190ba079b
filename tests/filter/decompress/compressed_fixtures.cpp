#include "compressed_fixtures.h"

#include <bzlib.h>
#include <lz4frame.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>
#include <vector>

namespace pelmark::testing {
namespace {

std::string Gzip(const std::string& text, bool headerFields = false) {
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    std::string extra = "ab\4\0data", name = "syslog.2", comment = "rotated";
    gz_header header{};
    header.extra = reinterpret_cast<Bytef*>(extra.data());
    header.extra_len = static_cast<uInt>(extra.size());
    header.name = reinterpret_cast<Bytef*>(name.data());
    header.comment = reinterpret_cast<Bytef*>(comment.data());
    header.hcrc = 1;
    header.os = 3;
    if (headerFields) deflateSetHeader(&stream, &header);
    std::string out(deflateBound(&stream, text.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string Bzip2(const std::string& text) {
    std::string out(text.size() + text.size() / 100 + 600, '\0');
    auto size = static_cast<unsigned>(out.size());
    if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(text.data()),
                                 static_cast<unsigned>(text.size()), 9, 0, 0) != BZ_OK) {
        throw std::runtime_error("bzip2");
    }
    out.resize(size);
    return out;
}

std::string Lzma(const std::string& text, bool xz) {
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    const lzma_ret started = xz ? lzma_easy_encoder(&stream, 6, LZMA_CHECK_CRC64)
                                : lzma_alone_encoder(&stream, &options);
    if (started != LZMA_OK) throw std::runtime_error("lzma encoder");
    std::string out(text.size() + text.size() / 2 + 1024, '\0');
    stream.next_in = reinterpret_cast<const std::uint8_t*>(text.data());
    stream.avail_in = text.size();
    stream.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    stream.avail_out = out.size();
    if (lzma_code(&stream, LZMA_FINISH) != LZMA_STREAM_END) throw std::runtime_error("lzma");
    out.resize(stream.total_out);
    lzma_end(&stream);
    return out;
}

std::string Zstd(const std::string& text, bool statesSize) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, statesSize ? 1 : 0);
    std::string out(ZSTD_compressBound(text.size()), '\0');
    ZSTD_inBuffer in{text.data(), text.size(), 0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    // Streamed without a pledged size, a frame leaves its content size out.
    const std::size_t left =
        statesSize ? ZSTD_compress2(context, out.data(), out.size(), text.data(), text.size())
                   : ZSTD_compressStream2(context, &output, &in, ZSTD_e_end);
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(left) || (!statesSize && left != 0)) throw std::runtime_error("zstd");
    out.resize(statesSize ? left : output.pos);
    return out;
}

std::string Lz4(const std::string& text) {
    LZ4F_preferences_t preferences{};
    preferences.frameInfo.contentChecksumFlag = LZ4F_contentChecksumEnabled;  // as lz4 writes
    std::string out(LZ4F_compressFrameBound(text.size(), &preferences), '\0');
    const std::size_t size =
        LZ4F_compressFrame(out.data(), out.size(), text.data(), text.size(), &preferences);
    if (LZ4F_isError(size)) throw std::runtime_error("lz4");
    out.resize(size);
    return out;
}

}  // namespace

std::string Compress(CompressionFormat format, const std::string& text) {
    switch (format) {
        case CompressionFormat::kGzip:
            return Gzip(text);
        case CompressionFormat::kBzip2:
            return Bzip2(text);
        case CompressionFormat::kXz:
            return Lzma(text, true);
        case CompressionFormat::kLzma:
            return Lzma(text, false);
        case CompressionFormat::kZstd:
            return Zstd(text, true);
        case CompressionFormat::kLz4:
            return Lz4(text);
        case CompressionFormat::kNone:
            break;
    }
    return text;
}

std::string GzipWithHeaderFields(const std::string& text) { return Gzip(text, true); }

std::string XzInBlocks(const std::string& text, std::uint64_t blockSize) {
    lzma_mt options{};
    options.threads = 2;
    options.block_size = blockSize;
    options.preset = 1;
    options.check = LZMA_CHECK_CRC32;
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_stream_encoder_mt(&stream, &options) != LZMA_OK) throw std::runtime_error("xz mt");
    std::string out(text.size() + text.size() / 2 + 4096, '\0');
    stream.next_in = reinterpret_cast<const std::uint8_t*>(text.data());
    stream.avail_in = text.size();
    stream.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    stream.avail_out = out.size();
    lzma_ret result = LZMA_OK;
    while (result == LZMA_OK) result = lzma_code(&stream, LZMA_FINISH);
    if (result != LZMA_STREAM_END) throw std::runtime_error("xz mt code");
    out.resize(stream.total_out);
    lzma_end(&stream);
    return out;
}

std::string CompressZstdWithoutSize(const std::string& text) { return Zstd(text, false); }

}  // namespace pelmark::testing
