// gzip through ISA-L's inflate: one member per stream. The header is skipped here, as ISA-L
// 2.30 misreads one that arrives in pieces; the library decodes the deflate data and checks
// the trailer (CRC-32 and length).
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <limits>

#include "filter/decompress/gzip_header.h"
#include "filter/decompress/stream_decoder.h"

namespace pelmark {
namespace {

class IsalGzipDecoder final : public StreamDecoder {
public:
    IsalGzipDecoder() { Restart(); }

    Step Decode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                bool inputEnded) override {
        if (!inDeflate_) {
            std::size_t consumed = 0;
            const GzipHeader::Status status = header_.Take(input, consumed);
            if (status == GzipHeader::Status::kCorrupt) return {.fault = Fault::kCorrupt};
            inDeflate_ = status == GzipHeader::Status::kComplete;
            if (!inDeflate_ || consumed == input.size()) return {.consumed = consumed};
            Step step = Decode(input.subspan(consumed), output, inputEnded);
            step.consumed += consumed;
            return step;
        }
        constexpr std::size_t kMost = std::numeric_limits<std::uint32_t>::max();
        state_.next_in = const_cast<std::uint8_t*>(input.data());
        state_.avail_in = static_cast<std::uint32_t>(std::min(input.size(), kMost));
        state_.next_out = output.data();
        state_.avail_out = static_cast<std::uint32_t>(std::min(output.size(), kMost));
        const std::uint32_t inBefore = state_.avail_in;
        const std::uint32_t outBefore = state_.avail_out;
        const int result = isal_inflate(&state_);
        // The library keeps what does not fit yet in a buffer of its own, so a step with
        // nothing consumed and nothing produced needs more input.
        Step step{.consumed = inBefore - state_.avail_in,
                  .produced = outBefore - state_.avail_out,
                  .streamEnded = state_.block_state == ISAL_BLOCK_FINISH};
        if (result < 0 || result == ISAL_NEED_DICT) {
            // What a failed call wrote may run past the fault (its fast loop checks a
            // stretch after copying it), so none of it is given out.
            step.fault = Fault::kCorrupt;
            step.produced = 0;
        }
        return step;
    }

    void Restart() override {
        header_.Restart();
        inDeflate_ = false;
        isal_inflate_init(&state_);
        state_.crc_flag = ISAL_GZIP_NO_HDR_VER;
    }

private:
    GzipHeader header_;
    bool inDeflate_ = false;  ///< the header was taken
    inflate_state state_{};
};

}  // namespace

std::unique_ptr<StreamDecoder> MakeIsalGzipDecoder() { return std::make_unique<IsalGzipDecoder>(); }

}  // namespace pelmark
