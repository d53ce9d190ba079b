// A search for the first place where any of a few needles occurs, for prefilters whose
// lines must hold one of several texts (the words of an alternation).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "filter/text/byte_search.h"

namespace pelmark {

template <typename Unit>
class AnyOfSearcher {
public:
    explicit AnyOfSearcher(std::vector<UnitSearcher<Unit>> needles);

    /// The first place in [begin, end) where one of the needles starts, or null. Calls
    /// that move on through the same text, as a scan of a piece does, search each needle's
    /// stretch of the text only once: each needle's last hit is remembered until NewText.
    const Unit* Find(const Unit* begin, const Unit* end) const;
    /// Forgets the hits: the next Find searches a text that is new, or changed in place.
    void NewText() const { from_ = nullptr; }
    /// Find, with the line breaks before the hit (before `end` without one) and whether a
    /// byte before it may not be ASCII, as UnitSearcher::FindCountingBreaks tells them;
    /// over bytes only.
    const Unit* FindCountingBreaks(const Unit* begin, const Unit* end, std::uint64_t& breaks,
                                   bool* sawNonAscii = nullptr) const;
    /// Whether one of the needles occurs in `text`.
    bool Occurs(std::basic_string_view<Unit> text) const;

    const std::vector<UnitSearcher<Unit>>& Needles() const { return needles_; }

private:
    /// One scan of the text for every needle at once, when the processor and the needles
    /// allow it; else each needle's own scan.
    const Unit* FindTogether(const Unit* begin, const Unit* end) const;
    bool together_ = false;
    std::size_t longest_ = 0;

    std::vector<UnitSearcher<Unit>> needles_;
    // Per needle, its first hit at or after `from_` before `end_` (null: none).
    mutable std::vector<const Unit*> hits_;
    mutable const Unit* from_ = nullptr;
    mutable const Unit* end_ = nullptr;
};

using AnyOfByteSearcher = AnyOfSearcher<char>;
using AnyOfUtf16Searcher = AnyOfSearcher<char16_t>;

}  // namespace pelmark
