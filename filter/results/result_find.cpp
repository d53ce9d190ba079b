#include "filter/results/result_find.h"

#include <algorithm>

#include "platform/utf.h"

namespace pelmark {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// UTF-16 units of a piece of WTF-8: one per character, two for a four-byte one.
std::size_t Units(std::string_view wtf8) {
    std::size_t units = 0;
    for (const unsigned char b : wtf8) {
        if ((b & 0xC0) != 0x80) ++units;
        if (b >= 0xF0) ++units;
    }
    return units;
}

}  // namespace

LineFind::LineFind(std::u16string_view text, bool caseSensitive) : caseSensitive_(caseSensitive) {
    AppendUtf16AsWtf8(text_, text);
    if (!caseSensitive_) std::transform(text_.begin(), text_.end(), text_.begin(), LowerAscii);
}

std::vector<std::pair<std::size_t, std::size_t>> LineFind::HitsIn(std::string_view line) const {
    std::vector<std::pair<std::size_t, std::size_t>> hits;
    if (text_.empty()) return hits;
    const auto equal = [this](char a, char b) { return (caseSensitive_ ? a : LowerAscii(a)) == b; };
    std::size_t unit = 0;  // units before `done`
    std::size_t done = 0;
    for (auto at = line.begin();;) {
        at = std::search(at, line.end(), text_.begin(), text_.end(), equal);
        if (at == line.end()) break;
        const auto begin = static_cast<std::size_t>(at - line.begin());
        unit += Units(line.substr(done, begin - done));
        const std::size_t length = Units(text_);
        hits.emplace_back(unit, unit + length);
        unit += length;
        done = begin + text_.size();
        at += static_cast<std::ptrdiff_t>(text_.size());
    }
    return hits;
}

ResultFind::ResultFind(const LineStore& store, LineFind find, std::size_t line, std::size_t unit,
                       bool forward)
    : store_(store),
      find_(std::move(find)),
      startLine_(std::min(line, store.Empty() ? 0 : store.Count() - 1)),
      startUnit_(unit),
      forward_(forward) {
    done_ = store.Empty() || find_.Empty();
}

// The start line is looked at first for the hits on the search's side of the place, and
// last, after the wrap, for those on the other side.
std::optional<FindHit> ResultFind::LookAt(std::size_t line, bool first, bool last) const {
    const auto hits = find_.HitsIn(store_.LineBytes(line));
    auto inRange = [&](std::size_t begin) {
        if (first) return forward_ ? begin >= startUnit_ : begin < startUnit_;
        if (last) return forward_ ? begin < startUnit_ : begin >= startUnit_;
        return true;
    };
    if (forward_) {
        for (const auto& hit : hits)
            if (inRange(hit.first)) return FindHit{line, hit.first, hit.second};
    } else {
        for (auto it = hits.rbegin(); it != hits.rend(); ++it)
            if (inRange(it->first)) return FindHit{line, it->first, it->second};
    }
    return std::nullopt;
}

std::optional<FindHit> ResultFind::Step(std::size_t lines) {
    const std::size_t count = store_.Count();
    for (std::size_t i = 0; i < lines && !done_; ++i) {
        const std::size_t step = visited_;
        std::size_t line =
            forward_ ? (startLine_ + step) % count : (startLine_ + count - step % count) % count;
        if (step > 0 && (forward_ ? line <= startLine_ : line >= startLine_)) wrapped_ = true;
        ++visited_;
        const bool last = step == count;
        if (last) done_ = true;
        if (auto hit = LookAt(line, step == 0, last)) {
            done_ = true;
            return hit;
        }
    }
    return std::nullopt;
}

}  // namespace pelmark
