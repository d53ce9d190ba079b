#include "view/text_layout.h"

#include <algorithm>

#include "platform/utf.h"

namespace pelmark {
namespace {

std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

}  // namespace

char16_t ControlPicture(unsigned char control) {
    return control == 0x7F ? u'\u2421' : static_cast<char16_t>(u'\u2400' + control);
}

std::int64_t DisplayWidth(std::string_view wtf8, int tabWidth) {
    std::int64_t columns = 0;
    for (const char byte : wtf8) {
        const auto b = static_cast<unsigned char>(byte);
        if (b == '\t') {
            columns = (columns / tabWidth + 1) * tabWidth;
        } else if ((b & 0xC0) != 0x80) {
            ++columns;
        }
    }
    return columns;
}

LineLayout::LineLayout(std::string_view wtf8, int tabWidth)
    : text_(wtf8), tabWidth_(std::max(1, tabWidth)) {
    Point at;
    points_.push_back(at);
    std::size_t nextPoint = kStride;
    while (at.byte < text_.size()) {
        Step(at);
        if (at.byte >= nextPoint) {
            points_.push_back(at);
            nextPoint = at.byte + kStride;
        }
    }
    length_ = at.unit;
    width_ = at.display;
}

void LineLayout::Step(Point& at) const {
    const auto lead = static_cast<unsigned char>(text_[at.byte]);
    const std::size_t bytes = SequenceLength(lead);
    at.byte = std::min(text_.size(), at.byte + bytes);
    at.unit += bytes == 4 ? 2 : 1;
    at.display = lead == '\t' ? (at.display / tabWidth_ + 1) * tabWidth_ : at.display + 1;
}

template <typename Key>
const LineLayout::Point& LineLayout::Before(std::int64_t value, Key key) const {
    const auto after = std::upper_bound(points_.begin(), points_.end(), value,
                                        [&](std::int64_t v, const Point& p) { return v < key(p); });
    return after == points_.begin() ? points_.front() : *(after - 1);
}

std::int64_t LineLayout::DisplayColumn(std::int64_t unit) const {
    unit = std::clamp<std::int64_t>(unit, 0, length_);
    Point at = Before(unit, [](const Point& p) { return p.unit; });
    while (at.unit < unit) Step(at);
    return at.display;
}

std::int64_t LineLayout::UnitAtDisplay(std::int64_t display) const {
    if (display <= 0) return 0;
    Point at = Before(display, [](const Point& p) { return p.display; });
    while (at.byte < text_.size()) {
        Point next = at;
        Step(next);
        if (display < next.display) {
            const std::int64_t span = next.display - at.display;
            const bool nearerEnd = span > 1 && (display - at.display) * 2 >= span;
            return nearerEnd ? next.unit : at.unit;
        }
        at = next;
    }
    return length_;
}

std::size_t LineLayout::ByteAt(std::int64_t unit) const {
    unit = std::clamp<std::int64_t>(unit, 0, length_);
    Point at = Before(unit, [](const Point& p) { return p.unit; });
    while (at.byte < text_.size()) {
        Point next = at;
        Step(next);
        if (next.unit > unit) break;
        at = next;
    }
    return at.byte;
}

std::int64_t LineLayout::PreviousBoundary(std::int64_t unit) const {
    if (unit <= 0) return 0;
    unit = std::min(unit, length_);
    Point at = Before(unit - 1, [](const Point& p) { return p.unit; });
    std::int64_t previous = at.unit;
    while (at.unit < unit) {
        previous = at.unit;
        Step(at);
    }
    return previous;
}

std::int64_t LineLayout::NextBoundary(std::int64_t unit) const {
    if (unit >= length_) return length_;
    Point at = Before(std::max<std::int64_t>(unit, 0), [](const Point& p) { return p.unit; });
    while (at.unit <= unit) Step(at);
    return at.unit;
}

std::int64_t LineLayout::LastNonBlank() const {
    std::size_t end = text_.size();
    while (end > 0 && (text_[end - 1] == ' ' || text_[end - 1] == '\t')) --end;
    return length_ - static_cast<std::int64_t>(text_.size() - end);
}

std::u16string LineLayout::Units(std::int64_t from, std::int64_t to) const {
    from = std::clamp<std::int64_t>(from, 0, length_);
    to = std::clamp<std::int64_t>(to, from, length_);
    const std::size_t begin = ByteAt(from);
    const std::size_t end = to == length_ ? text_.size() : ByteAt(to);
    std::u16string out(end - begin, u'\0');
    out.resize(static_cast<std::size_t>(DecodeWtf8(text_.substr(begin, end - begin), out.data()) -
                                        out.data()));
    return out;
}

std::u16string LineLayout::Visible(std::int64_t first, std::int64_t count) const {
    std::u16string out;
    if (count <= 0 || first >= width_) return out;
    const std::int64_t last = first + count;
    first = std::max<std::int64_t>(first, 0);
    Point at = Before(first, [](const Point& p) { return p.display; });
    while (at.byte < text_.size() && at.display < last) {
        Point next = at;
        Step(next);
        if (next.display > first) {
            const auto lead = static_cast<unsigned char>(text_[at.byte]);
            if (lead == '\t') {
                const std::int64_t from = std::max(at.display, first);
                const std::int64_t to = std::min(next.display, last);
                out.append(static_cast<std::size_t>(to - from), u' ');
            } else if (lead < 0x20 || lead == 0x7F) {
                out += ControlPicture(lead);
            } else {
                char16_t units[4];
                const char16_t* end = DecodeWtf8(text_.substr(at.byte, next.byte - at.byte), units);
                out.append(units, static_cast<std::size_t>(end - units));
            }
        }
        at = next;
    }
    return out;
}

}  // namespace pelmark
