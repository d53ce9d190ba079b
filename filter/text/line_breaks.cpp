#include "filter/text/line_breaks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "filter/text/byte_lanes.h"
#include "platform/cpu_features.h"

namespace pelmark {
namespace {

#if defined(__x86_64__)
// CountLineBreaks on 32 bytes at a time while there is no CR; returns where it stopped
// (fewer than 32 bytes left, or the block with the first CR).
PELMARK_TARGET_AVX2 const char* CountLfAvx2(const char* p, const char* end, std::uint64_t& count) {
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    while (end - p >= 32) {
        __m256i lanes = _mm256_setzero_si256();
        int rounds = 0;
        bool sawCr = false;
        for (; rounds < 255 && end - p >= 32; ++rounds, p += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, cr))) {
                sawCr = true;
                break;
            }
            lanes = _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(v, lf));
        }
        count += SumByteLanes(lanes);
        if (sawCr) return p;
    }
    return p;
}

// CountLineBreaks on 32 bytes at a time for text with CRs, as Windows files have one in every
// line: a byte is a break when it is an LF, or a CR whose next byte is not an LF. Each block
// is read again one byte on, so it stops 33 bytes before the end.
PELMARK_TARGET_AVX2 const char* CountBreaksAvx2(const char* p, const char* end,
                                                std::uint64_t& count) {
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    while (end - p >= 33) {
        __m256i lanes = _mm256_setzero_si256();
        for (int rounds = 0; rounds < 255 && end - p >= 33; ++rounds, p += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
            const __m256i loneCr =
                _mm256_andnot_si256(_mm256_cmpeq_epi8(next, lf), _mm256_cmpeq_epi8(v, cr));
            lanes = _mm256_sub_epi8(lanes, _mm256_or_si256(_mm256_cmpeq_epi8(v, lf), loneCr));
        }
        count += SumByteLanes(lanes);
    }
    return p;
}
#endif

}  // namespace

const char* FindLineBreak(const char* begin, const char* end) {
    const char* p = begin;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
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
            const __m128i v =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(blockStart + 16 * part));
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
    const char* q = end;
#if defined(__SSE2__)
    // A line break is mostly a short way back: 16 bytes at a time from the end.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (q - begin >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q - 16));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        if (mask) return q - 16 + (31 - __builtin_clz(static_cast<unsigned>(mask))) + 1;
        q -= 16;
    }
#endif
    while (q > begin) {
        --q;
        if (*q == '\n' || *q == '\r') return q + 1;
    }
    return begin;
}

std::string_view DropLines(std::string_view piece, std::int64_t lines) {
    const char* p = piece.data();
    const char* const end = p + piece.size();
    for (; lines > 0 && p < end; --lines) p = SkipLineBreak(FindLineBreak(p, end), end);
    return std::string_view(p, end - p);
}

std::uint64_t CountLineBreaks(const char* begin, const char* end) {
    std::uint64_t count = 0;
    const char* p = begin;
#if defined(__x86_64__)
    // LFs alone while there is no CR; from the first CR on, a loop that weighs each CR.
    if (HasAvx2()) {
        p = CountLfAvx2(p, end, count);
        p = CountBreaksAvx2(p, end, count);
    }
#endif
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
                if (*q == '\n')
                    ++count;
                else if (*q == '\r' && !(q + 1 < end && q[1] == '\n'))
                    ++count;
            }
            p += 16;
        }
    }
#endif
    for (; p < end; ++p) {
        if (*p == '\n')
            ++count;
        else if (*p == '\r' && !(p + 1 < end && p[1] == '\n'))
            ++count;
    }
    return count;
}

const char16_t* FindLineBreak(const char16_t* p, const char16_t* end) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi16(u'\n');
    const __m128i cr = _mm_set1_epi16(u'\r');
    while (end - p >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, lf), _mm_cmpeq_epi16(v, cr)));
        if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
        p += 8;
    }
#endif
    for (; p < end; ++p)
        if (*p == u'\n' || *p == u'\r') return p;
    return end;
}

const char16_t* AfterLastLineBreak(const char16_t* begin, const char16_t* end) {
    for (const char16_t* q = end; q > begin;) {
        --q;
        if (*q == u'\n' || *q == u'\r') return q + 1;
    }
    return begin;
}

std::uint64_t CountLineBreaks(const char16_t* begin, const char16_t* end) {
    std::uint64_t breaks = 0;
    const char16_t* p = begin;
    auto exact = [&](const char16_t* stop) {
        for (; p < stop; ++p) {
            if (*p == u'\n')
                ++breaks;
            else if (*p == u'\r' && !(p + 1 < end && p[1] == u'\n'))
                ++breaks;
        }
    };
#if defined(__SSE2__)
    // Eight units at a time, in 16-bit lanes (each compare gives -1) folded every 4096
    // rounds. LFs alone while there is no CR; from the first CR on, a unit is a break when
    // it is an LF, or a CR whose next unit is not an LF (read one unit on, so that loop
    // stops nine units before the end).
    const __m128i lf = _mm_set1_epi16(u'\n');
    const __m128i cr = _mm_set1_epi16(u'\r');
    const __m128i ones = _mm_set1_epi16(1);
    auto fold = [&](__m128i lanes) {
        alignas(16) std::int32_t sums[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), _mm_madd_epi16(lanes, ones));
        breaks += static_cast<std::uint64_t>(std::int64_t{sums[0]} + sums[1] + sums[2] + sums[3]);
    };
    bool sawCr = false;
    while (!sawCr && end - p >= 8) {
        __m128i lanes = _mm_setzero_si128();
        for (int rounds = 0; rounds < 4096 && end - p >= 8; ++rounds, p += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(v, cr))) {
                sawCr = true;
                break;
            }
            lanes = _mm_sub_epi16(lanes, _mm_cmpeq_epi16(v, lf));
        }
        fold(lanes);
    }
    while (end - p >= 9) {
        __m128i lanes = _mm_setzero_si128();
        for (int rounds = 0; rounds < 4096 && end - p >= 9; ++rounds, p += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
            const __m128i loneCr =
                _mm_andnot_si128(_mm_cmpeq_epi16(next, lf), _mm_cmpeq_epi16(v, cr));
            lanes = _mm_sub_epi16(lanes, _mm_or_si128(_mm_cmpeq_epi16(v, lf), loneCr));
        }
        fold(lanes);
    }
#endif
    exact(end);
    return breaks;
}

}  // namespace pelmark
