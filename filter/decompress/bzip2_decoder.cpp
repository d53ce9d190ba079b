// bzip2 through libbz2: one stream per stream, each block's CRC and the stream's checked.
#include <bzlib.h>

#include <algorithm>
#include <limits>

#include "filter/decompress/stream_decoder.h"

namespace pelmark {
namespace {

class Bzip2Decoder final : public StreamDecoder {
public:
    Bzip2Decoder() { Start(); }
    ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&stream_); }

    Step Decode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                bool /*inputEnded*/) override {
        constexpr std::size_t kMost = std::numeric_limits<unsigned>::max();
        stream_.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(input.data()));
        stream_.avail_in = static_cast<unsigned>(std::min(input.size(), kMost));
        stream_.next_out = reinterpret_cast<char*>(output.data());
        stream_.avail_out = static_cast<unsigned>(std::min(output.size(), kMost));
        const unsigned inBefore = stream_.avail_in;
        const unsigned outBefore = stream_.avail_out;
        const int result = BZ2_bzDecompress(&stream_);
        Step step{.consumed = inBefore - stream_.avail_in,
                  .produced = outBefore - stream_.avail_out,
                  .streamEnded = result == BZ_STREAM_END};
        if (result == BZ_MEM_ERROR) {
            step.fault = Fault::kOutOfMemory;
        } else if (result != BZ_OK && result != BZ_STREAM_END) {
            step.fault = Fault::kCorrupt;
        }
        return step;
    }

    void Restart() override {
        BZ2_bzDecompressEnd(&stream_);
        Start();
    }

private:
    void Start() {
        stream_ = {};
        if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) {
            ThrowFault(Fault::kOutOfMemory, CompressionFormat::kBzip2);
        }
    }
    bz_stream stream_{};
};

}  // namespace

std::unique_ptr<StreamDecoder> MakeBzip2Decoder() { return std::make_unique<Bzip2Decoder>(); }

}  // namespace pelmark
