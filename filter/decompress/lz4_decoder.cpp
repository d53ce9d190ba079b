// lz4's frame format through liblz4: one frame per stream, its checksums verified when it
// has them.
#include <lz4frame.h>

#include "filter/decompress/stream_decoder.h"

namespace pelmark {
namespace {

class Lz4Decoder final : public StreamDecoder {
public:
    Lz4Decoder() {
        if (LZ4F_isError(LZ4F_createDecompressionContext(&context_, LZ4F_VERSION))) {
            ThrowFault(Fault::kOutOfMemory, CompressionFormat::kLz4);
        }
    }
    ~Lz4Decoder() override { LZ4F_freeDecompressionContext(context_); }

    Step Decode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                bool /*inputEnded*/) override {
        std::size_t consumed = input.size();
        std::size_t produced = output.size();
        const std::size_t result =
            LZ4F_decompress(context_, output.data(), &produced, input.data(), &consumed, nullptr);
        Step step{.consumed = consumed, .produced = produced, .streamEnded = result == 0};
        if (LZ4F_isError(result)) {
            step.fault = Fault::kCorrupt;
            step.streamEnded = false;
        }
        return step;
    }

    void Restart() override { LZ4F_resetDecompressionContext(context_); }

private:
    LZ4F_dctx* context_ = nullptr;
};

}  // namespace

std::unique_ptr<StreamDecoder> MakeLz4Decoder() { return std::make_unique<Lz4Decoder>(); }

}  // namespace pelmark
