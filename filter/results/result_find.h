// Find in a result: the hits of a text in the kept lines, and a search for the next or the
// previous hit that goes through the lines a slice at a time, wrapping round the ends, so
// that the thread that shows the result stays free and a search can be given up.
//
// An unticked case box lowers A..Z on both sides, as the filter's criteria do; hits do not
// overlap. Lines are the store's WTF-8; hits are in UTF-16 code units.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filter/results/line_store.h"

namespace pelmark {

struct FindHit {
    std::size_t line = 0;
    std::size_t begin = 0;  ///< first unit
    std::size_t end = 0;    ///< one past the last unit
    bool operator==(const FindHit&) const = default;
};

class LineFind {
public:
    LineFind(std::u16string_view text, bool caseSensitive);
    bool Empty() const { return text_.empty(); }
    /// The hits in `wtf8`, left to right, as [begin, end) units.
    std::vector<std::pair<std::size_t, std::size_t>> HitsIn(std::string_view wtf8) const;

private:
    std::string text_;  ///< WTF-8, lowered when not case-sensitive
    bool caseSensitive_;
};

class ResultFind {
public:
    /// A search from the place (line, unit) of `store`: forward, the first hit that starts
    /// at or after it; backward, the last that starts before it. `store` must outlive the
    /// search and keep its lines.
    ResultFind(const LineStore& store, LineFind find, std::size_t line, std::size_t unit,
               bool forward);

    /// Looks at up to `lines` more lines. A hit ends the search; so does having looked at
    /// every line (Done() then tells, and nothing was found).
    std::optional<FindHit> Step(std::size_t lines);
    bool Done() const { return done_; }
    /// True once the search went past the last line to the first, or back past the first.
    bool Wrapped() const { return wrapped_; }

private:
    std::optional<FindHit> LookAt(std::size_t line, bool first, bool last) const;

    const LineStore& store_;
    LineFind find_;
    std::size_t startLine_, startUnit_;
    bool forward_;
    std::size_t visited_ = 0;  ///< lines looked at; the start line comes twice
    bool done_ = false;
    bool wrapped_ = false;
};

}  // namespace pelmark
