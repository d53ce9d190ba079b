#include "filter/decompress/decompressing_reader.h"

#include <algorithm>
#include <cstring>

namespace pelmark {

DecompressingReader::DecompressingReader(ByteSource& source, const DecoderOptions& options)
    : source_(source), input_(new std::uint8_t[kInputSize]) {
    Hold(kCompressionMagicSize);
    format_ = DetectCompression(Held());
    if (format_ != CompressionFormat::kNone) decoder_ = MakeStreamDecoder(format_, options);
}

DecompressingReader::~DecompressingReader() = default;

bool DecompressingReader::Fill() {
    if (sourceEnded_) return false;
    if (begin_ > 0) {
        std::memmove(input_.get(), input_.get() + begin_, HeldSize());
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == kInputSize) return true;  // full: the decoder has the most it can get
    const std::size_t got =
        source_.Read(reinterpret_cast<char*>(input_.get() + end_), kInputSize - end_);
    consumed_ += got;
    end_ += got;
    if (got == 0) sourceEnded_ = true;
    return got > 0;
}

void DecompressingReader::Hold(std::size_t count) {
    while (HeldSize() < count && Fill()) {
    }
}

std::size_t DecompressingReader::Read(char* buffer, std::size_t capacity) {
    if (capacity == 0) return 0;
    if (format_ != CompressionFormat::kNone) {
        return Decode(reinterpret_cast<std::uint8_t*>(buffer), capacity);
    }
    if (HeldSize() > 0) {
        const std::size_t count = std::min(capacity, HeldSize());
        std::memcpy(buffer, Held().data(), count);
        Consume(count);
        return count;
    }
    if (sourceEnded_) return 0;
    const std::size_t got = source_.Read(buffer, capacity);
    consumed_ += got;
    if (got == 0) sourceEnded_ = true;
    return got;
}

std::size_t DecompressingReader::Decode(std::uint8_t* out, std::size_t capacity) {
    using Fault = StreamDecoder::Fault;
    if (pending_ != Fault::kNone) ThrowFault(pending_, format_);
    for (;;) {
        if (state_ == State::kEnded) return 0;
        if (state_ == State::kBetweenStreams) {
            NextStream();
            continue;
        }
        if (HeldSize() == 0) Fill();
        const StreamDecoder::Step step = decoder_->Decode(Held(), {out, capacity}, sourceEnded_);
        Consume(step.consumed);
        if (step.fault != Fault::kNone) {
            pending_ = step.fault;  // the decoder is not called again
            if (step.produced == 0) ThrowFault(step.fault, format_);
            return step.produced;
        }
        if (step.streamEnded) state_ = State::kBetweenStreams;
        if (step.produced > 0) return step.produced;
        if (step.streamEnded || step.consumed > 0) continue;
        // No progress: the decoder needs more than is held.
        if (sourceEnded_) ThrowFault(Fault::kTruncated, format_);
        if (HeldSize() == kInputSize) ThrowFault(Fault::kCorrupt, format_);
        Fill();
    }
}

void DecompressingReader::NextStream() {
    // xz lets a multiple of four zero bytes pad a stream; the others allow no padding.
    std::uint64_t padding = 0;
    for (;;) {
        Hold(StreamMagicSize(format_));
        if (format_ != CompressionFormat::kXz || HeldSize() == 0 || Held()[0] != 0) break;
        const auto held = Held();
        const auto zeros = std::find_if(held.begin(), held.end(), [](auto b) { return b != 0; });
        Consume(static_cast<std::size_t>(zeros - held.begin()));
        padding += static_cast<std::uint64_t>(zeros - held.begin());
    }
    if (padding % 4 != 0) ThrowFault(StreamDecoder::Fault::kCorrupt, format_);
    if (HeldSize() == 0) {
        state_ = State::kEnded;
        return;
    }
    if (!StartsStream(format_, Held())) ThrowTrailingData(format_);
    decoder_->Restart();
    state_ = State::kInStream;
}

}  // namespace pelmark
