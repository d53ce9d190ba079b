#include "filter/decompress/stream_decoder.h"

#include "platform/failure.h"

namespace pelmark {

#if !PELMARK_GZIP_WITH_ISAL
std::unique_ptr<StreamDecoder> MakeIsalGzipDecoder() { return nullptr; }
#endif

std::unique_ptr<StreamDecoder> MakeGzipDecoder() {
    if (auto decoder = MakeIsalGzipDecoder()) return decoder;
    return MakeZlibGzipDecoder();
}

std::unique_ptr<StreamDecoder> MakeStreamDecoder(CompressionFormat format,
                                                 const DecoderOptions& options) {
    switch (format) {
        case CompressionFormat::kGzip:
            return MakeGzipDecoder();
        case CompressionFormat::kBzip2:
            return MakeBzip2Decoder();
        case CompressionFormat::kXz:
        case CompressionFormat::kLzma:
            return MakeXzDecoder(format, options.xzThreads);
        case CompressionFormat::kZstd:
            return MakeZstdDecoder();
        case CompressionFormat::kLz4:
            return MakeLz4Decoder();
        case CompressionFormat::kNone:
            break;
    }
    return nullptr;
}

namespace {

std::u16string InParentheses(CompressionFormat format) {
    return u" (" + std::u16string(CompressionFormatName(format)) + u")";
}

}  // namespace

void ThrowFault(StreamDecoder::Fault fault, CompressionFormat format) {
    switch (fault) {
        case StreamDecoder::Fault::kTruncated:
            throw Failure(u"Compressed data ends unexpectedly" + InParentheses(format));
        case StreamDecoder::Fault::kOutOfMemory:
            throw Failure(u"Not enough memory to decompress" + InParentheses(format));
        case StreamDecoder::Fault::kCorrupt:
        case StreamDecoder::Fault::kNone:
            break;
    }
    throw Failure(u"Compressed data is corrupt" + InParentheses(format));
}

void ThrowTrailingData(CompressionFormat format) {
    throw Failure(u"Data that is not " + std::u16string(CompressionFormatName(format)) +
                  u" follows the compressed data");
}

}  // namespace pelmark
