#include "filter/matching/any_of_search.h"

#include <algorithm>

#include "filter/text/line_breaks.h"
#include "platform/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pelmark {
namespace {

// Needles one scan looks for together: each adds two compares to every 32 bytes, and
// checking a candidate costs its length, so the count and the length are bounded.
constexpr std::size_t kMostTogether = 8;
constexpr std::size_t kLongestTogether = 64;

#if defined(__x86_64__)
// The first place in [p, end) where a needle occurs, by 32-byte blocks in which each
// needle's two probe bytes are compared; from the last block on, each needle's own search.
PELMARK_TARGET_AVX2 const char* FindTogetherAvx2(const std::vector<ByteSearcher>& needles,
                                                 std::size_t longest, const char* p,
                                                 const char* end) {
    struct Lanes {
        __m256i want1, want2, or1, or2;
        std::size_t offset1, offset2;
    };
    Lanes lanes[kMostTogether];
    const std::size_t count = needles.size();
    for (std::size_t k = 0; k < count; ++k) {
        const ByteSearcher::Probe probe = needles[k].Probes();
        lanes[k] = {_mm256_set1_epi8(probe.unit1),
                    _mm256_set1_epi8(probe.unit2),
                    _mm256_set1_epi8(probe.fold1 ? 0x20 : 0),
                    _mm256_set1_epi8(probe.fold2 ? 0x20 : 0),
                    probe.offset1,
                    probe.offset2};
    }
    // A block is scanned whole while every needle that may start in it fits before `end`.
    while (end - p >= static_cast<std::ptrdiff_t>(32 + longest)) {
        unsigned masks[kMostTogether];
        unsigned any = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const Lanes& lane = lanes[k];
            const __m256i b1 = _mm256_or_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + lane.offset1)), lane.or1);
            const __m256i b2 = _mm256_or_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + lane.offset2)), lane.or2);
            masks[k] = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(
                _mm256_cmpeq_epi8(b1, lane.want1), _mm256_cmpeq_epi8(b2, lane.want2))));
            any |= masks[k];
        }
        while (any) {
            const unsigned bit = any & (0u - any);
            for (std::size_t k = 0; k < count; ++k)
                if ((masks[k] & bit) && needles[k].OccursAt(p + __builtin_ctz(bit)))
                    return p + __builtin_ctz(bit);
            any &= any - 1;
        }
        p += 32;
    }
    const char* first = nullptr;
    for (const ByteSearcher& needle : needles)
        if (const char* hit = needle.Find(p, end); hit && (!first || hit < first)) first = hit;
    return first;
}
#endif

}  // namespace

template <typename Unit>
AnyOfSearcher<Unit>::AnyOfSearcher(std::vector<UnitSearcher<Unit>> needles)
    : needles_(std::move(needles)), hits_(needles_.size()) {
    for (const UnitSearcher<Unit>& needle : needles_)
        longest_ = std::max(longest_, needle.Needle().size());
    if constexpr (sizeof(Unit) == 1) {
#if defined(__x86_64__)
        together_ = HasAvx2() && needles_.size() > 1 && needles_.size() <= kMostTogether &&
                    longest_ <= kLongestTogether &&
                    std::none_of(needles_.begin(), needles_.end(),
                                 [](const auto& needle) { return needle.Needle().empty(); });
#endif
    }
}

template <typename Unit>
const Unit* AnyOfSearcher<Unit>::FindTogether(const Unit* begin, const Unit* end) const {
#if defined(__x86_64__)
    if constexpr (sizeof(Unit) == 1) return FindTogetherAvx2(needles_, longest_, begin, end);
#endif
    (void)begin;
    (void)end;
    return nullptr;
}

template <typename Unit>
const Unit* AnyOfSearcher<Unit>::Find(const Unit* begin, const Unit* end) const {
    if (needles_.size() == 1) return needles_.front().Find(begin, end);
    if (together_) return FindTogether(begin, end);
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
