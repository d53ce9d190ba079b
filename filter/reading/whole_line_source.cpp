#include "filter/reading/whole_line_source.h"

#include <array>
#include <cstring>
#include <utility>

#include "filter/text/line_breaks.h"

namespace pelmark {

namespace {

/// True when `bytes`, fewer than a mark has, may still grow into one.
bool CouldStartMark(std::string_view bytes) {
    static constexpr std::array<std::string_view, 7> kMarks = {
        "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF", "+/v8", "+/v9", "+/v+", "+/v/"};
    for (const std::string_view mark : kMarks) {
        if (bytes.size() < mark.size() && mark.starts_with(bytes)) return true;
    }
    return false;
}

/// The length of `text` up to its last sure break, in units of two bytes.
std::size_t WholeUtf16Lines(std::string_view text, bool littleEndian) {
    const std::size_t units = text.size() / 2;
    for (std::size_t i = units; i-- > 0;) {
        const auto low = static_cast<unsigned char>(text[2 * i + (littleEndian ? 0 : 1)]);
        const auto high = static_cast<unsigned char>(text[2 * i + (littleEndian ? 1 : 0)]);
        if (high != 0 || (low != '\n' && low != '\r')) continue;
        if (low == '\r' && i + 1 == units) continue;  // an LF may still follow
        return 2 * (i + 1);
    }
    return 0;
}

}  // namespace

LineUnit LineUnitOf(InputEncoding encoding) {
    switch (encoding) {
        case InputEncoding::UTF16LE:
            return LineUnit::Utf16Le;
        case InputEncoding::UTF16BE:
            return LineUnit::Utf16Be;
        default:
            return LineUnit::Byte;
    }
}

WholeLineSource::WholeLineSource(GrowingInput& input, LineUnitChoice chooseUnit,
                                 std::size_t readSize)
    : input_(input), chooseUnit_(std::move(chooseUnit)), readSize_(readSize) {}

std::size_t WholeLineSource::WholeLinesLength() const {
    const std::string_view text = Pending();
    if (*unit_ != LineUnit::Byte) return WholeUtf16Lines(text, *unit_ == LineUnit::Utf16Le);
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* cut = AfterLastLineBreak(begin, end);
    if (cut == end && cut > begin && end[-1] == '\r') cut = AfterLastLineBreak(begin, end - 1);
    return static_cast<std::size_t>(cut - begin);
}

void WholeLineSource::DecideUnit(bool ended) {
    const std::string_view start = Pending();
    if (unit_ || start.empty()) return;
    if (ended || start.size() >= 4 || !CouldStartMark(start)) unit_ = chooseUnit_(start);
}

std::string WholeLineSource::TakePending(std::size_t length) {
    std::string piece;
    if (length < readSize_ / 2) {
        // A few lines, as following mostly gives: copied out, the buffer stays.
        piece.assign(buffer_.data(), length);
        std::memmove(buffer_.data(), buffer_.data() + length, end_ - length);
    } else {
        // A large piece takes the buffer; what follows its last line moves to a new one.
        std::string rest(buffer_.data() + length, end_ - length);
        piece = std::exchange(buffer_, std::move(rest));
        piece.resize(length);
    }
    end_ -= length;
    return piece;
}

LinePiece WholeLineSource::EndFile(LinePiece::Kind event) {
    if (end_ == 0) return {event, {}};
    DecideUnit(true);
    event_ = event;
    return {LinePiece::Kind::Lines, TakePending(end_)};
}

LinePiece WholeLineSource::Next() {
    if (event_) return {std::exchange(event_, std::nullopt).value(), {}};
    for (;;) {
        if (unit_) {
            if (const std::size_t length = WholeLinesLength()) {
                return {LinePiece::Kind::Lines, TakePending(length)};
            }
        }
        // A line longer than a read makes the buffer grow until its break arrives.
        if (buffer_.size() < end_ + readSize_) buffer_.resize(end_ + readSize_);
        const GrowingRead read = input_.Read(buffer_.data() + end_, buffer_.size() - end_);
        switch (read.event) {
            case GrowingRead::Event::Data:
                end_ += read.size;
                DecideUnit(false);
                break;
            case GrowingRead::Event::NewFile: {
                const LinePiece piece = EndFile(LinePiece::Kind::NewFile);
                unit_.reset();
                return piece;
            }
            case GrowingRead::Event::Truncated:
                return EndFile(LinePiece::Kind::Truncated);  // the same file: its units stay
            case GrowingRead::Event::Removed: {
                const LinePiece piece = EndFile(LinePiece::Kind::Removed);
                unit_.reset();
                return piece;
            }
            case GrowingRead::Event::Stopped:
                return {LinePiece::Kind::Stopped, std::string(Pending())};
        }
    }
}

}  // namespace pelmark
