// xz and the legacy lzma format through liblzma: one stream at a time, its checks (CRC-32,
// CRC-64 or SHA-256, as the stream names) verified by the library.
#include <lzma.h>

#include "filter/decompress/stream_decoder.h"

namespace pelmark {
namespace {

class XzDecoder final : public StreamDecoder {
public:
    XzDecoder(CompressionFormat format, unsigned threads) : format_(format), threads_(threads) {
        Restart();
    }
    ~XzDecoder() override { lzma_end(&stream_); }

    Step Decode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                bool inputEnded) override {
        stream_.next_in = input.data();
        stream_.avail_in = input.size();
        stream_.next_out = output.data();
        stream_.avail_out = output.size();
        const lzma_ret result = lzma_code(&stream_, inputEnded ? LZMA_FINISH : LZMA_RUN);
        Step step{.consumed = input.size() - stream_.avail_in,
                  .produced = output.size() - stream_.avail_out,
                  .streamEnded = result == LZMA_STREAM_END};
        switch (result) {
            case LZMA_OK:
            case LZMA_STREAM_END:
                break;
            case LZMA_BUF_ERROR:  // no progress: at the input's end, it stops short
                if (inputEnded) step.fault = Fault::kTruncated;
                break;
            case LZMA_MEM_ERROR:
            case LZMA_MEMLIMIT_ERROR:
                step.fault = Fault::kOutOfMemory;
                break;
            default:  // LZMA_DATA_ERROR, LZMA_FORMAT_ERROR, LZMA_OPTIONS_ERROR
                step.fault = Fault::kCorrupt;
        }
        return step;
    }

    void Restart() override {
        // A header may ask for a dictionary of up to 4 GiB, which a dozen bytes can claim;
        // 1 GiB is far above every preset's 64 MiB and keeps such an input bounded.
        constexpr std::uint64_t kMemoryLimit = std::uint64_t{1} << 30;
        lzma_ret result = LZMA_OK;
        if (format_ == CompressionFormat::kLzma) {
            result = lzma_alone_decoder(&stream_, kMemoryLimit);
        } else if (threads_ <= 1) {
            result = lzma_stream_decoder(&stream_, kMemoryLimit, 0);
        } else {
            // A stream of one block decodes on one thread all the same; the threads
            // share the limit, and fall back to one thread rather than exceed it.
            lzma_mt options{};
            options.threads = threads_;
            options.memlimit_threading = kMemoryLimit;
            options.memlimit_stop = kMemoryLimit;
            result = lzma_stream_decoder_mt(&stream_, &options);
        }
        if (result != LZMA_OK) ThrowFault(Fault::kOutOfMemory, format_);
    }

private:
    CompressionFormat format_;
    unsigned threads_;
    lzma_stream stream_ = LZMA_STREAM_INIT;
};

}  // namespace

std::unique_ptr<StreamDecoder> MakeXzDecoder(CompressionFormat format, unsigned threads) {
    return std::make_unique<XzDecoder>(format, threads);
}

}  // namespace pelmark
