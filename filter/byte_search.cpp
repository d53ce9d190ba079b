#include "filter/byte_search.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelmark {
namespace {

bool IsAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
unsigned char LowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Rough frequency of a byte in log text, lower is rarer; letters as their lower case.
int Commonness(unsigned char c) {
    static constexpr char kByFrequency[] = " etaoinsrhldcumfpgwybvkxjqz";
    if (c >= 0x80) return 5;
    if (c >= '0' && c <= '9') return 40;
    const char* at = std::strchr(kByFrequency, LowerAscii(c));
    if (at && c != 0) return 100 - static_cast<int>(at - kByFrequency) * 3;
    return 20;  // punctuation and the rest
}

}  // namespace

ByteSearcher::ByteSearcher(std::string needle, bool foldAscii) : needle_(std::move(needle)), fold_(foldAscii) {
    if (fold_)
        for (char& c : needle_) c = static_cast<char>(LowerAscii(static_cast<unsigned char>(c)));
    const std::size_t n = needle_.size();
    if (n == 0) return;
    // The rarest byte, then the rarest at another offset.
    std::size_t best = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (Commonness(needle_[i]) < Commonness(needle_[best])) best = i;
    std::size_t second = best == 0 ? (n > 1 ? 1 : 0) : 0;
    for (std::size_t i = 0; i < n; ++i)
        if (i != best && Commonness(needle_[i]) < Commonness(needle_[second])) second = i;
    offset1_ = std::min(best, second);
    offset2_ = std::max(best, second);
    byte1_ = needle_[offset1_];
    byte2_ = needle_[offset2_];
    fold1_ = fold_ && IsAsciiLetter(byte1_);
    fold2_ = fold_ && IsAsciiLetter(byte2_);
}

bool ByteSearcher::EqualAt(const char* at) const {
    if (!fold_) return std::memcmp(at, needle_.data(), needle_.size()) == 0;
    for (std::size_t i = 0; i < needle_.size(); ++i)
        if (LowerAscii(static_cast<unsigned char>(at[i])) != static_cast<unsigned char>(needle_[i]))
            return false;
    return true;
}

const char* ByteSearcher::Find(const char* begin, const char* end) const {
    const std::size_t n = needle_.size();
    if (n == 0) return begin;
    if (static_cast<std::size_t>(end - begin) < n) return nullptr;
    const char* const lastStart = end - n;  // the last position a match may start at
    const char* p = begin;
#if defined(__SSE2__)
    const __m128i want1 = _mm_set1_epi8(static_cast<char>(byte1_));
    const __m128i want2 = _mm_set1_epi8(static_cast<char>(byte2_));
    const __m128i fold1 = _mm_set1_epi8(fold1_ ? 0x20 : 0);
    const __m128i fold2 = _mm_set1_epi8(fold2_ ? 0x20 : 0);
    // 16 candidate starts at a time: both chosen bytes must be there.
    while (p + 16 <= lastStart + 1) {
        const __m128i b1 = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offset1_)), fold1);
        const __m128i b2 = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offset2_)), fold2);
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(b1, want1), _mm_cmpeq_epi8(b2, want2))));
        while (mask) {
            const int bit = __builtin_ctz(mask);
            if (EqualAt(p + bit)) return p + bit;
            mask &= mask - 1;
        }
        p += 16;
    }
#endif
    const unsigned char or1 = fold1_ ? 0x20 : 0, or2 = fold2_ ? 0x20 : 0;
    for (; p <= lastStart; ++p) {
        if ((static_cast<unsigned char>(p[offset1_]) | or1) == byte1_ &&
            (static_cast<unsigned char>(p[offset2_]) | or2) == byte2_ && EqualAt(p))
            return p;
    }
    return nullptr;
}

const char* FindLineBreak(const char* begin, const char* end) {
    const char* p = begin;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    for (; p < end; ++p)
        if (*p == '\n' || *p == '\r') return p;
    return end;
}

void LineBreakScanner::Load(const char* blockStart) {
    block_ = blockStart;
    mask_ = 0;
    const std::ptrdiff_t available = end_ - blockStart;
#if defined(__SSE2__)
    if (available >= 64) {
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i cr = _mm_set1_epi8('\r');
        for (int part = 0; part < 4; ++part) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blockStart + 16 * part));
            const auto bits = static_cast<std::uint64_t>(static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)))));
            mask_ |= bits << (16 * part);
        }
        return;
    }
#endif
    const std::ptrdiff_t count = available < 64 ? available : 64;
    for (std::ptrdiff_t i = 0; i < count; ++i)
        if (blockStart[i] == '\n' || blockStart[i] == '\r') mask_ |= 1ULL << i;
}

const char* LineBreakScanner::Next(const char* from) {
    if (from >= end_) return end_;
    if (from < block_ || from >= block_ + 64) Load(from);
    std::uint64_t mask = mask_ & (~0ULL << (from - block_));
    while (mask == 0) {
        if (block_ + 64 >= end_) return end_;
        Load(block_ + 64);
        mask = mask_;
    }
    return block_ + __builtin_ctzll(mask);
}

const char* AfterLastLineBreak(const char* begin, const char* end) {
    for (const char* q = end; q > begin;) {
        --q;
        if (*q == '\n' || *q == '\r') return q + 1;
    }
    return begin;
}

std::uint64_t CountLineBreaks(const char* begin, const char* end) {
    std::uint64_t count = 0;
    const char* p = begin;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    // LFs are summed in byte lanes (each compare gives -1) and folded every 255 rounds;
    // a CR, rare in most files, sends its 16 bytes to the exact count below.
    while (end - p >= 16) {
        __m128i lanes = _mm_setzero_si128();
        int rounds = 0;
        for (; rounds < 255 && end - p >= 16; ++rounds, p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr))) break;
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, lf));
        }
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        count += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
        if (rounds < 255 && end - p >= 16) {
            // These 16 bytes hold a CR: count them one by one.
            for (const char* q = p; q < p + 16; ++q) {
                if (*q == '\n') ++count;
                else if (*q == '\r' && !(q + 1 < end && q[1] == '\n')) ++count;
            }
            p += 16;
        }
    }
#endif
    for (; p < end; ++p) {
        if (*p == '\n') ++count;
        else if (*p == '\r' && !(p + 1 < end && p[1] == '\n')) ++count;
    }
    return count;
}

}  // namespace pelmark
