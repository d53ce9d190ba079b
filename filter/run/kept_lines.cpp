#include "filter/run/kept_lines.h"

#include <algorithm>
#include <limits>

#include "filter/run/utf8_piece_filter.h"

namespace pelmark {

bool KeptLines::Append(std::int64_t number, std::u16string_view line) {
    const auto n = static_cast<std::uint32_t>(number);
    if (n <= passedThrough_) return true;
    decoded_.append(line);
    lines_.push_back({decoded_.size(), n | kDecoded, 0});
    Added();
    return true;
}

bool KeptLines::AppendUtf8(std::int64_t number, std::string_view line) {
    const auto n = static_cast<std::uint32_t>(number);
    if (n <= passedThrough_) return true;
    // Only the piece's last line may end past 4 GiB, and no later line is tested.
    const std::size_t end = static_cast<std::size_t>(line.data() - piece_) + line.size();
    const auto pieceEnd = static_cast<std::uint32_t>(
        std::min<std::size_t>(end, std::numeric_limits<std::uint32_t>::max()));
    if (line.size() >= kLongLine) {
        views_.push_back(line);
        lines_.push_back({views_.size() - 1, n | kView, pieceEnd});
        madeViews_ = true;
    } else {
        bytes_.append(line);
        lines_.push_back({bytes_.size(), n, pieceEnd});
    }
    Added();
    return true;
}

// Past the bound, the worker passes its lines on at the next line, or waits to; a long
// line goes out as soon as it can.
void KeptLines::Added() {
    if (watch_ && (Full() || (lines_.back().number & kView))) watch_->Want();
}

void KeptLines::Clear() {
    lines_.clear();
    bytes_.clear();
    decoded_.clear();
    views_.clear();
}

void KeptLines::Reset() {
    Clear();
    passedThrough_ = 0;
    madeViews_ = false;
    piece_ = nullptr;
    watch_ = nullptr;
}

void KeptLines::Swap(KeptLines& other) noexcept {
    lines_.swap(other.lines_);
    bytes_.swap(other.bytes_);
    decoded_.swap(other.decoded_);
    views_.swap(other.views_);
}

std::uint32_t KeptLines::MoveUpTo(std::size_t pieceEnd, KeptLines& to) {
    std::size_t count = 0;
    while (count < lines_.size() && lines_[count].pieceEnd <= pieceEnd) ++count;
    if (count == 0) return 0;
    const std::uint32_t last = lines_[count - 1].number & kNumber;
    passedThrough_ = std::max(passedThrough_, last);
    if (count == lines_.size()) {  // mostly so: all of them, without a copy
        Swap(to);
        return last;
    }
    // Where the moved lines end in each arena.
    std::size_t bytesEnd = 0, decodedEnd = 0, viewsEnd = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Kept& kept = lines_[i];
        if (kept.number & kView)
            viewsEnd = kept.end + 1;
        else if (kept.number & kDecoded)
            decodedEnd = kept.end;
        else
            bytesEnd = kept.end;
    }
    to.lines_.assign(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(count));
    to.bytes_.assign(bytes_, 0, bytesEnd);
    to.decoded_.assign(decoded_, 0, decodedEnd);
    to.views_.assign(views_.begin(), views_.begin() + static_cast<std::ptrdiff_t>(viewsEnd));
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(count));
    bytes_.erase(0, bytesEnd);
    decoded_.erase(0, decodedEnd);
    views_.erase(views_.begin(), views_.begin() + static_cast<std::ptrdiff_t>(viewsEnd));
    for (Kept& kept : lines_) {
        if (kept.number & kView)
            kept.end -= viewsEnd;
        else if (kept.number & kDecoded)
            kept.end -= decodedEnd;
        else
            kept.end -= bytesEnd;
    }
    return last;
}

std::uint32_t KeptLines::HandTo(LineSink& sink, std::int64_t linesBefore) const {
    std::size_t bytesAt = 0, decodedAt = 0;
    for (const Kept& kept : lines_) {
        const std::uint32_t inChunk = kept.number & kNumber;
        const std::int64_t number = linesBefore + inChunk;
        bool goOn = true;
        if (kept.number & kView) {
            goOn = sink.AppendUtf8(number, views_[kept.end]);
        } else if (kept.number & kDecoded) {
            goOn = sink.Append(
                number, std::u16string_view(decoded_).substr(decodedAt, kept.end - decodedAt));
            decodedAt = kept.end;
        } else {
            goOn = sink.AppendUtf8(number,
                                   std::string_view(bytes_).substr(bytesAt, kept.end - bytesAt));
            bytesAt = kept.end;
        }
        if (!goOn) return inChunk;
    }
    return 0;
}

}  // namespace pelmark
