// One compressed stream's decoder, as each format's library provides it: bytes in,
// decompressed bytes out, in steps as small or as large as the buffers given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "filter/decompress/compression_format.h"

namespace pelmark {

class StreamDecoder {
public:
    /// Why a stream cannot go on.
    enum class Fault { kNone, kCorrupt, kTruncated, kOutOfMemory };

    struct Step {
        std::size_t consumed = 0;  ///< input bytes taken
        std::size_t produced = 0;  ///< output bytes written
        /// The stream (a gzip member, a zstd frame...) ended with its checks passed, and
        /// all of its output was given out.
        bool streamEnded = false;
        /// The data breaks the format here; what was produced before it is valid.
        Fault fault = Fault::kNone;
    };

    virtual ~StreamDecoder() = default;

    /// Decodes some of `input` into `output`. `inputEnded`: no byte follows `input`.
    /// A step that neither consumes nor produces needs more input: at the input's end the
    /// stream is cut short, which the caller reports.
    /// Data that breaks the format ends the step with its fault; the decoder is not
    /// called again.
    virtual Step Decode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                        bool inputEnded) = 0;
    /// After a stream ended: gets ready for the next one of the same format.
    virtual void Restart() = 0;
};

/// How a decoder may work.
struct DecoderOptions {
    /// Threads an xz decoder may use for a stream of several blocks (as `xz -T0` writes
    /// them); 1 decodes on the calling thread alone. The other formats decode on one.
    unsigned xzThreads = 1;
};

/// The decoder chosen for `format` (not kNone).
std::unique_ptr<StreamDecoder> MakeStreamDecoder(CompressionFormat format,
                                                 const DecoderOptions& options = {});

// The decoders' own factories, one per library.
std::unique_ptr<StreamDecoder> MakeGzipDecoder();      // ISA-L where built with it, else zlib
std::unique_ptr<StreamDecoder> MakeIsalGzipDecoder();  // null where built without it
std::unique_ptr<StreamDecoder> MakeZlibGzipDecoder();
std::unique_ptr<StreamDecoder> MakeBzip2Decoder();
std::unique_ptr<StreamDecoder> MakeXzDecoder(CompressionFormat format,  // kXz or kLzma
                                             unsigned threads = 1);
std::unique_ptr<StreamDecoder> MakeZstdDecoder();
std::unique_ptr<StreamDecoder> MakeLz4Decoder();

// The messages of a broken input; the caller puts the input's name before them.
/// Throws Failure "Compressed data is corrupt (gzip)", "Compressed data ends unexpectedly
/// (gzip)" or "Not enough memory to decompress (gzip)", with the format's name.
[[noreturn]] void ThrowFault(StreamDecoder::Fault fault, CompressionFormat format);
/// Throws Failure "Data that is not gzip follows the compressed data".
[[noreturn]] void ThrowTrailingData(CompressionFormat format);

}  // namespace pelmark
