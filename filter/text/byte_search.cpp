#include "filter/text/byte_search.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "filter/text/byte_lanes.h"
#include "filter/text/line_breaks.h"
#include "platform/ascii.h"
#include "platform/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pelmark {
namespace {

template <typename Unit>
bool IsAsciiLetter(Unit c) {
    const auto u = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Unit>>(c)) | 0x20;
    return u >= 'a' && u <= 'z';
}
template <typename Unit>
std::uint32_t Value(Unit c) {
    return static_cast<std::make_unsigned_t<Unit>>(c);
}

// Rough frequency of a unit in log text, lower is rarer; letters as their lower case.
template <typename Unit>
int Commonness(Unit unit) {
    static constexpr char kByFrequency[] = " etaoinsrhldcumfpgwybvkxjqz";
    const std::uint32_t c = Value(unit);
    if (c >= 0x80) return 5;
    if (c >= '0' && c <= '9') return 40;
    const char* at = c == 0 ? nullptr : std::strchr(kByFrequency, AsciiLower(static_cast<char>(c)));
    if (at) return 100 - static_cast<int>(at - kByFrequency) * 3;
    return 20;  // punctuation and the rest
}

// Start of the maximal suffix of `x` under the unit order (or its reverse) and its period,
// as the two-way search needs them.
template <typename Unit>
std::ptrdiff_t MaximalSuffix(const Unit* x, std::size_t m, bool reverse, std::size_t& period) {
    std::ptrdiff_t ip = -1, jp = 0;
    std::size_t k = 1;
    period = 1;
    while (static_cast<std::size_t>(jp) + k < m) {
        const std::uint32_t a = Value(x[ip + static_cast<std::ptrdiff_t>(k)]);
        const std::uint32_t b = Value(x[jp + static_cast<std::ptrdiff_t>(k)]);
        if (a == b) {
            if (k == period) {
                jp += static_cast<std::ptrdiff_t>(period);
                k = 1;
            } else {
                ++k;
            }
        } else if (reverse ? a < b : a > b) {
            jp += static_cast<std::ptrdiff_t>(k);
            k = 1;
            period = static_cast<std::size_t>(jp - ip);
        } else {
            ip = jp++;
            k = period = 1;
        }
    }
    return ip;
}

#if defined(__x86_64__)
// 32 candidate starts at a time for the byte searcher; `visit` sees each start with both
// chosen bytes and returns true to stop. Returns where the scan stopped. The last starts,
// fewer than 32, are taken with the 32 that end with them (less those already seen) when
// the text reaches that far back: most lines end so, and narrower loops cost more.
template <typename Visit>
PELMARK_TARGET_AVX2 const char* ScanPairsAvx2(const char* p, const char* lastStart,
                                              std::size_t offset1, std::size_t offset2, char unit1,
                                              char unit2, bool fold1, bool fold2, Visit visit) {
    const __m256i want1 = _mm256_set1_epi8(unit1);
    const __m256i want2 = _mm256_set1_epi8(unit2);
    const __m256i or1 = _mm256_set1_epi8(fold1 ? 0x20 : 0);
    const __m256i or2 = _mm256_set1_epi8(fold2 ? 0x20 : 0);
    const char* const first = p;
    for (;;) {
        const char* at = p;
        if (p + 32 > lastStart + 1) {
            if (p > lastStart || lastStart + 1 - first < 32) return p;
            at = lastStart + 1 - 32;
        }
        const __m256i b1 = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + offset1)), or1);
        const __m256i b2 = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + offset2)), or2);
        unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(
                            _mm256_cmpeq_epi8(b1, want1), _mm256_cmpeq_epi8(b2, want2)))) &
                        (~0u << (p - at));
        while (mask) {
            if (visit(at + __builtin_ctz(mask))) return at + __builtin_ctz(mask);
            mask &= mask - 1;
        }
        if (at != p) return lastStart + 1;
        p += 32;
    }
}

// The same for the UTF-16 searcher: 16 candidate starts at a time.
template <typename Visit>
PELMARK_TARGET_AVX2 const char16_t* ScanPairsAvx2(const char16_t* p, const char16_t* lastStart,
                                                  std::size_t offset1, std::size_t offset2,
                                                  char16_t unit1, char16_t unit2, bool fold1,
                                                  bool fold2, Visit visit) {
    const __m256i want1 = _mm256_set1_epi16(static_cast<short>(unit1));
    const __m256i want2 = _mm256_set1_epi16(static_cast<short>(unit2));
    const __m256i or1 = _mm256_set1_epi16(fold1 ? 0x20 : 0);
    const __m256i or2 = _mm256_set1_epi16(fold2 ? 0x20 : 0);
    const char16_t* const first = p;
    for (;;) {
        const char16_t* at = p;
        if (p + 16 > lastStart + 1) {
            if (p > lastStart || lastStart + 1 - first < 16) return p;
            at = lastStart + 1 - 16;
        }
        const __m256i b1 = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + offset1)), or1);
        const __m256i b2 = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + offset2)), or2);
        // Two mask bits for each unit.
        unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(
                            _mm256_cmpeq_epi16(b1, want1), _mm256_cmpeq_epi16(b2, want2)))) &
                        0x55555555u & (~0u << (2 * (p - at)));
        while (mask) {
            const int unit = __builtin_ctz(mask) / 2;
            if (visit(at + unit)) return at + unit;
            mask &= mask - 1;
        }
        if (at != p) return lastStart + 1;
        p += 16;
    }
}

// ScanPairsAvx2 over bytes that also counts the LFs in the 32 bytes it loads at `offset1`
// each round and notes whether any of them is a CR, or not ASCII: the bytes from
// p + offset1 up to `countedTo`. Returns where `visit` stopped it, or where the scan ended.
template <typename Visit>
PELMARK_TARGET_AVX2 const char* ScanPairsCountingAvx2(const char* p, const char* lastStart,
                                                      std::size_t offset1, std::size_t offset2,
                                                      char unit1, char unit2, bool fold1,
                                                      bool fold2, Visit visit,
                                                      std::uint64_t& lineFeeds, bool& sawCr,
                                                      bool& sawNonAscii, const char*& countedTo) {
    const __m256i want1 = _mm256_set1_epi8(unit1);
    const __m256i want2 = _mm256_set1_epi8(unit2);
    const __m256i or1 = _mm256_set1_epi8(fold1 ? 0x20 : 0);
    const __m256i or2 = _mm256_set1_epi8(fold2 ? 0x20 : 0);
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    __m256i lanes = _mm256_setzero_si256();
    __m256i crs = _mm256_setzero_si256();
    __m256i high = _mm256_setzero_si256();  // bit 7 of every byte seen
    int rounds = 0;
    const char* stopped = nullptr;
    while (!stopped) {
        // The scan proper, without calls, so that its vectors can stay in registers.
        unsigned mask = 0;
        for (; p + 32 <= lastStart + 1; p += 32) {
            // Often the first pass over a mapped file's bytes, which come from memory: ask
            // for them ahead, past the page boundaries where the processor stops doing so.
            _mm_prefetch(p + offset1 + 4096, _MM_HINT_T0);
            const __m256i raw1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + offset1));
            lanes = _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(raw1, lf));
            crs = _mm256_or_si256(crs, _mm256_cmpeq_epi8(raw1, cr));
            high = _mm256_or_si256(high, raw1);
            if (++rounds == 255) {  // before a byte lane overflows
                lineFeeds += SumByteLanes(lanes);
                lanes = _mm256_setzero_si256();
                rounds = 0;
            }
            const __m256i b2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + offset2));
            mask = static_cast<unsigned>(_mm256_movemask_epi8(
                _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(raw1, or1), want1),
                                 _mm256_cmpeq_epi8(_mm256_or_si256(b2, or2), want2))));
            if (mask) break;
        }
        if (!mask) break;
        for (; mask; mask &= mask - 1) {
            if (visit(p + __builtin_ctz(mask))) {
                stopped = p + __builtin_ctz(mask);
                break;
            }
        }
        p += 32;
    }
    lineFeeds += SumByteLanes(lanes);
    sawCr = !_mm256_testz_si256(crs, crs);
    sawNonAscii = _mm256_movemask_epi8(high) != 0;
    countedTo = p + offset1;
    return stopped ? stopped : p;
}
#endif

// The LFs in [begin, end); `sawCr` is set when a CR is among the bytes.
std::uint64_t CountLineFeeds(const char* begin, const char* end, bool& sawCr) {
    std::uint64_t count = 0;
    for (const char* q = begin; q < end; ++q) {
        count += *q == '\n';
        sawCr = sawCr || *q == '\r';
    }
    return count;
}

}  // namespace

template <typename Unit>
UnitSearcher<Unit>::UnitSearcher(Text needle, bool foldAscii)
    : needle_(std::move(needle)), fold_(foldAscii) {
    if (fold_)
        for (Unit& c : needle_) c = AsciiLower(c);
    const std::size_t n = needle_.size();
    if (n == 0) return;
    // The rarest unit, then the rarest at another offset.
    std::size_t best = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (Commonness(needle_[i]) < Commonness(needle_[best])) best = i;
    std::size_t second = best == 0 ? (n > 1 ? 1 : 0) : 0;
    for (std::size_t i = 0; i < n; ++i)
        if (i != best && Commonness(needle_[i]) < Commonness(needle_[second])) second = i;
    offset1_ = std::min(best, second);
    offset2_ = std::max(best, second);
    unit1_ = needle_[offset1_];
    unit2_ = needle_[offset2_];
    fold1_ = fold_ && IsAsciiLetter(unit1_);
    fold2_ = fold_ && IsAsciiLetter(unit2_);

    // Critical factorisation (Crochemore and Perrin): the later of the two maximal suffixes.
    std::size_t p1 = 1, p2 = 1;
    const std::ptrdiff_t s1 = MaximalSuffix(needle_.data(), n, false, p1);
    const std::ptrdiff_t s2 = MaximalSuffix(needle_.data(), n, true, p2);
    const std::ptrdiff_t ms = s1 > s2 ? s1 : s2;
    const std::size_t p = s1 > s2 ? p1 : p2;
    criticalPos_ = static_cast<std::size_t>(ms + 1);
    // Periodic when the left part repeats one period further on.
    periodic_ = criticalPos_ + p <= n &&
                std::equal(needle_.begin(), needle_.begin() + criticalPos_, needle_.begin() + p);
    // Otherwise any shift up to the longer part plus one is safe (criticalPos_ >= 1 here).
    period_ = periodic_ ? p : std::max(criticalPos_ - 1, n - criticalPos_) + 1;
}

template <typename Unit>
bool UnitSearcher<Unit>::EqualAt(const Unit* at) const {
    if (!fold_) return std::memcmp(at, needle_.data(), needle_.size() * sizeof(Unit)) == 0;
    for (std::size_t i = 0; i < needle_.size(); ++i)
        if (AsciiLower(at[i]) != needle_[i]) return false;
    return true;
}

// The two-way search: linear in the text, constant extra space.
template <typename Unit>
const Unit* UnitSearcher<Unit>::TwoWayFind(const Unit* h, const Unit* end) const {
    const std::size_t n = needle_.size();
    const Unit* x = needle_.data();
    const std::size_t ms = criticalPos_;  // the right part starts here
    auto same = [&](std::size_t i, const Unit* at) {
        return (fold_ ? AsciiLower(at[i]) : at[i]) == x[i];
    };
    std::size_t memory = 0;  // periodic: this many leading units are known to match
    while (static_cast<std::size_t>(end - h) >= n) {
        std::size_t k = std::max(ms, memory);
        while (k < n && same(k, h)) ++k;
        if (k < n) {
            h += k - ms + 1;
            memory = 0;
            continue;
        }
        k = ms;
        while (k > memory && same(k - 1, h)) --k;
        if (k <= memory) return h;
        h += period_;
        memory = periodic_ ? n - period_ : 0;
    }
    return nullptr;
}

template <typename Unit>
const Unit* UnitSearcher<Unit>::Find(const Unit* begin, const Unit* end) const {
    return Search(begin, end, nullptr);
}

template <>
const char* UnitSearcher<char>::FindCountingBreaks(const char* begin, const char* end,
                                                   std::uint64_t& breaks, bool* sawNonAscii) const {
    ScanCount count;
    const char* const found = Search(begin, end, &count);
    const char* const stop = found ? found : end;
    if (sawNonAscii) {
        // The scan looked at [from, to), which may reach past the stop; the rest of
        // [begin, stop) is looked at here.
        *sawNonAscii = count.from ? count.sawNonAscii || !IsAscii(begin, count.from) ||
                                        (stop > count.to && !IsAscii(count.to, stop))
                                  : !IsAscii(begin, stop);
    }
    // The scan counted the LFs from count.from to count.to; those before that window, and
    // those between its end and the stop (or between the stop and its end), are counted
    // here. Without a CR, every break is an LF.
    bool sawCr = count.sawCr;
    if (count.from && !sawCr) {
        std::uint64_t lineFeeds = count.lineFeeds + CountLineFeeds(begin, count.from, sawCr);
        if (stop >= count.to)
            lineFeeds += CountLineFeeds(count.to, stop, sawCr);
        else
            lineFeeds -= CountLineFeeds(stop, count.to, sawCr);
        if (!sawCr) {
            breaks = lineFeeds;
            return found;
        }
    }
    breaks = CountLineBreaks(begin, stop);
    return found;
}

template <typename Unit>
const Unit* UnitSearcher<Unit>::Search(const Unit* begin, const Unit* end, ScanCount* count) const {
    const std::size_t n = needle_.size();
    if (n == 0) return begin;
    if (static_cast<std::size_t>(end - begin) < n) return nullptr;
    const Unit* const lastStart = end - n;  // the last position a match may start at
    const Unit* p = begin;
    // Checking candidates costs at most `n` each; past a budget that grows with the text
    // skipped, the two-way search takes over from the current position.
    std::size_t spent = 0;
    auto check = [&](const Unit* at) {
        spent += n;
        return EqualAt(at);
    };
    auto overBudget = [&] { return spent > 64 + 4 * static_cast<std::size_t>(p - begin); };
#if defined(__x86_64__)
    if (HasAvx2()) {
        const Unit* found = nullptr;
        bool over = false;
        auto visit = [&](const Unit* at) {
            if (check(at)) {
                found = at;
                return true;
            }
            if (spent > 64 + 4 * static_cast<std::size_t>(at - begin)) {
                over = true;
                return true;
            }
            return false;
        };
        if constexpr (sizeof(Unit) == 1) {
            if (count) {
                count->from = p + offset1_;
                p = ScanPairsCountingAvx2(p, lastStart, offset1_, offset2_, unit1_, unit2_, fold1_,
                                          fold2_, visit, count->lineFeeds, count->sawCr,
                                          count->sawNonAscii, count->to);
            } else {
                p = ScanPairsAvx2(p, lastStart, offset1_, offset2_, unit1_, unit2_, fold1_, fold2_,
                                  visit);
            }
        } else {
            p = ScanPairsAvx2(p, lastStart, offset1_, offset2_, unit1_, unit2_, fold1_, fold2_,
                              visit);
        }
        if (found) return found;
        if (over) return TwoWayFind(p + 1, end);
    }
#endif
#if defined(__SSE2__)
    if constexpr (sizeof(Unit) == 1) {
        const __m128i want1 = _mm_set1_epi8(static_cast<char>(unit1_));
        const __m128i want2 = _mm_set1_epi8(static_cast<char>(unit2_));
        const __m128i fold1 = _mm_set1_epi8(fold1_ ? 0x20 : 0);
        const __m128i fold2 = _mm_set1_epi8(fold2_ ? 0x20 : 0);
        // 16 candidate starts at a time: both chosen bytes must be there.
        while (p + 16 <= lastStart + 1) {
            const __m128i b1 = _mm_or_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offset1_)), fold1);
            const __m128i b2 = _mm_or_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offset2_)), fold2);
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(b1, want1), _mm_cmpeq_epi8(b2, want2))));
            while (mask) {
                const int bit = __builtin_ctz(mask);
                if (check(p + bit)) return p + bit;
                mask &= mask - 1;
            }
            p += 16;
            if (overBudget()) return TwoWayFind(p, end);
        }
    } else {
        const __m128i want1 = _mm_set1_epi16(static_cast<short>(unit1_));
        const __m128i want2 = _mm_set1_epi16(static_cast<short>(unit2_));
        const __m128i fold1 = _mm_set1_epi16(fold1_ ? 0x20 : 0);
        const __m128i fold2 = _mm_set1_epi16(fold2_ ? 0x20 : 0);
        // 8 candidate starts at a time; the mask has two bits per unit.
        while (p + 8 <= lastStart + 1) {
            const __m128i b1 = _mm_or_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offset1_)), fold1);
            const __m128i b2 = _mm_or_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offset2_)), fold2);
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
                                _mm_cmpeq_epi16(b1, want1), _mm_cmpeq_epi16(b2, want2)))) &
                            0x5555u;
            while (mask) {
                const int unit = __builtin_ctz(mask) / 2;
                if (check(p + unit)) return p + unit;
                mask &= mask - 1;
            }
            p += 8;
            if (overBudget()) return TwoWayFind(p, end);
        }
    }
#endif
    const Unit or1 = fold1_ ? 0x20 : 0, or2 = fold2_ ? 0x20 : 0;
    for (; p <= lastStart; ++p) {
        if (Unit(p[offset1_] | or1) == unit1_ && Unit(p[offset2_] | or2) == unit2_ && check(p))
            return p;
        if (overBudget()) return TwoWayFind(p + 1, end);
    }
    return nullptr;
}

template class UnitSearcher<char>;
template class UnitSearcher<char16_t>;

bool IsAscii(const char* begin, const char* end) {
    std::uint64_t high = 0;
    const char* p = begin;
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        high |= word;
    }
    for (; p < end; ++p) high |= static_cast<unsigned char>(*p);
    return (high & 0x8080808080808080u) == 0;
}

}  // namespace pelmark
