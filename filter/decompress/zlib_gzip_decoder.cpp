// gzip through zlib: one member per stream, its CRC-32 and length checked by zlib.
#include <zlib.h>

#include <algorithm>
#include <limits>

#include "filter/decompress/stream_decoder.h"

namespace pelmark {
namespace {

class ZlibGzipDecoder final : public StreamDecoder {
public:
    ZlibGzipDecoder() {
        // 15 + 16: a window of 32 KiB, gzip wrapping only (no zlib or raw deflate).
        if (inflateInit2(&stream_, 15 + 16) != Z_OK) {
            ThrowFault(Fault::kOutOfMemory, CompressionFormat::kGzip);
        }
    }
    ~ZlibGzipDecoder() override { inflateEnd(&stream_); }

    Step Decode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                bool /*inputEnded*/) override {
        constexpr std::size_t kMost = std::numeric_limits<uInt>::max();
        stream_.next_in = const_cast<Bytef*>(input.data());
        stream_.avail_in = static_cast<uInt>(std::min(input.size(), kMost));
        stream_.next_out = output.data();
        stream_.avail_out = static_cast<uInt>(std::min(output.size(), kMost));
        const uInt inBefore = stream_.avail_in;
        const uInt outBefore = stream_.avail_out;
        const int result = inflate(&stream_, Z_NO_FLUSH);
        Step step{.consumed = inBefore - stream_.avail_in,
                  .produced = outBefore - stream_.avail_out,
                  .streamEnded = result == Z_STREAM_END};
        if (result == Z_MEM_ERROR) {
            step.fault = Fault::kOutOfMemory;
        } else if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            step.fault = Fault::kCorrupt;  // Z_DATA_ERROR, Z_NEED_DICT, Z_STREAM_ERROR
        }
        return step;  // Z_BUF_ERROR: no progress, more input needed
    }

    void Restart() override { inflateReset(&stream_); }

private:
    z_stream stream_{};
};

}  // namespace

std::unique_ptr<StreamDecoder> MakeZlibGzipDecoder() { return std::make_unique<ZlibGzipDecoder>(); }

}  // namespace pelmark
