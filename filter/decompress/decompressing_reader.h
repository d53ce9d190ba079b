// Reads an input as the text it holds: a compressed input, known by its first bytes, comes
// out decompressed; anything else comes out as it is. Streams of the same format one after
// another (several gzip members, as `cat a.gz b.gz` makes) come out as one text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "filter/decompress/byte_source.h"
#include "filter/decompress/compression_format.h"
#include "filter/decompress/stream_decoder.h"

namespace pelmark {

class DecompressingReader {
public:
    /// Reads the first bytes of `source`, which must outlive the reader, to learn its
    /// format. Throws what the source throws.
    explicit DecompressingReader(ByteSource& source, const DecoderOptions& options = {});
    ~DecompressingReader();
    DecompressingReader(const DecompressingReader&) = delete;
    DecompressingReader& operator=(const DecompressingReader&) = delete;

    /// kNone when the input is passed through as it is.
    CompressionFormat Format() const { return format_; }

    /// Fills `buffer` with up to `capacity` bytes of text (at least one unless the text
    /// ended); 0 at the end. What comes before a fault is given out before the fault is
    /// thrown: Failure "Compressed data is corrupt (gzip)", "Compressed data ends
    /// unexpectedly (gzip)", "Data that is not gzip follows the compressed data" or "Not
    /// enough memory to decompress (gzip)", with the format's name; the caller puts the
    /// input's name before it. Memory stays the same however long the text is.
    std::size_t Read(char* buffer, std::size_t capacity);

    /// Input bytes taken from the source so far (for progress by the compressed size).
    std::uint64_t BytesConsumed() const { return consumed_; }

private:
    enum class State { kInStream, kBetweenStreams, kEnded };
    static constexpr std::size_t kInputSize = 256 << 10;

    /// Reads more input after what is held; false at the source's end.
    bool Fill();
    /// Ensures `count` held bytes, or as many as the source still has.
    void Hold(std::size_t count);
    std::size_t HeldSize() const { return end_ - begin_; }
    std::span<const std::uint8_t> Held() const { return {input_.get() + begin_, HeldSize()}; }
    void Consume(std::size_t count) { begin_ += count; }

    std::size_t Decode(std::uint8_t* out, std::size_t capacity);
    /// Between streams: the next stream starts, padding is skipped, or the input ends.
    void NextStream();

    ByteSource& source_;
    CompressionFormat format_ = CompressionFormat::kNone;
    std::unique_ptr<StreamDecoder> decoder_;
    State state_ = State::kInStream;
    /// Input read and not yet decoded: input_[begin_, end_) of kInputSize bytes.
    std::unique_ptr<std::uint8_t[]> input_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    /// A fault the decoder met: thrown by every Read from then on (by the next one when
    /// output before it was given out first).
    StreamDecoder::Fault pending_ = StreamDecoder::Fault::kNone;
    bool sourceEnded_ = false;
    std::uint64_t consumed_ = 0;
};

}  // namespace pelmark
