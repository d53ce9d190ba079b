#include "filter/any_of_search.h"

#include "filter/line_breaks.h"

namespace pelmark {

template <typename Unit>
AnyOfSearcher<Unit>::AnyOfSearcher(std::vector<UnitSearcher<Unit>> needles)
    : needles_(std::move(needles)), hits_(needles_.size()) {}

template <typename Unit>
const Unit* AnyOfSearcher<Unit>::Find(const Unit* begin, const Unit* end) const {
    if (needles_.size() == 1) return needles_.front().Find(begin, end);
    // The remembered hits hold for a later start in the same text: a needle's first hit
    // after the new start is its old one unless that lies before the start.
    const bool onward = end == end_ && from_ && begin >= from_;
    if (!onward) {
        end_ = end;
        for (std::size_t k = 0; k < needles_.size(); ++k) hits_[k] = needles_[k].Find(begin, end);
    }
    from_ = begin;
    const Unit* first = nullptr;
    for (std::size_t k = 0; k < needles_.size(); ++k) {
        if (onward && hits_[k] && hits_[k] < begin) hits_[k] = needles_[k].Find(begin, end);
        if (hits_[k] && (!first || hits_[k] < first)) first = hits_[k];
    }
    return first;
}

template <>
const char* AnyOfSearcher<char>::FindCountingBreaks(const char* begin, const char* end,
                                                    std::uint64_t& breaks,
                                                    bool* sawNonAscii) const {
    if (needles_.size() == 1)
        return needles_.front().FindCountingBreaks(begin, end, breaks, sawNonAscii);
    const char* const found = Find(begin, end);
    const char* const stop = found ? found : end;
    breaks = CountLineBreaks(begin, stop);
    if (sawNonAscii) *sawNonAscii = !IsAscii(begin, stop);
    return found;
}

template <typename Unit>
bool AnyOfSearcher<Unit>::Occurs(std::basic_string_view<Unit> text) const {
    for (const UnitSearcher<Unit>& needle : needles_)
        if (needle.Occurs(text)) return true;
    return false;
}

template class AnyOfSearcher<char>;
template class AnyOfSearcher<char16_t>;

}  // namespace pelmark
