// zstd through libzstd: one frame per stream, its checksum verified when it has one.
#include <zstd.h>
#include <zstd_errors.h>

#include "filter/decompress/stream_decoder.h"

namespace pelmark {
namespace {

class ZstdDecoder final : public StreamDecoder {
public:
    ZstdDecoder() : context_(ZSTD_createDCtx()) {
        if (!context_) ThrowFault(Fault::kOutOfMemory, CompressionFormat::kZstd);
    }
    ~ZstdDecoder() override { ZSTD_freeDCtx(context_); }

    Step Decode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                bool /*inputEnded*/) override {
        ZSTD_inBuffer in{input.data(), input.size(), 0};
        ZSTD_outBuffer out{output.data(), output.size(), 0};
        const std::size_t result = ZSTD_decompressStream(context_, &out, &in);
        Step step{.consumed = in.pos, .produced = out.pos, .streamEnded = result == 0};
        if (ZSTD_isError(result)) {
            // The window a frame asks for is limited to 128 MiB, as `zstd -d` limits it.
            const ZSTD_ErrorCode code = ZSTD_getErrorCode(result);
            const bool memory = code == ZSTD_error_frameParameter_windowTooLarge ||
                                code == ZSTD_error_memory_allocation;
            step.fault = memory ? Fault::kOutOfMemory : Fault::kCorrupt;
            step.streamEnded = false;
        }
        return step;
    }

    void Restart() override { ZSTD_DCtx_reset(context_, ZSTD_reset_session_only); }

private:
    ZSTD_DCtx* context_;
};

}  // namespace

std::unique_ptr<StreamDecoder> MakeZstdDecoder() { return std::make_unique<ZstdDecoder>(); }

}  // namespace pelmark
