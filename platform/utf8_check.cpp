// The vector pass of the strict UTF-8 check.
//
// Each byte is judged together with the one before it: three 16-entry tables, looked up by
// the high and low half of the previous byte and the high half of the current one, give
// each a set of fault classes that the pair could belong to, and the pair is faulty when a
// class is in all three. Only the third and fourth bytes of a long character are left over:
// for them "continuation after continuation" is required instead of forbidden, which the
// bytes two and three back decide. The build targets baseline x86-64, so the AVX2
// functions carry their own target and are chosen at run time.
#include "platform/utf8_check.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/cpu_features.h"

namespace pelmark {

#if defined(__x86_64__)
namespace {

// Fault classes of a pair of bytes, one bit each.
constexpr std::uint8_t kTooShort = 1 << 0;   // a lead byte followed by a lead byte or ASCII
constexpr std::uint8_t kTooLong = 1 << 1;    // ASCII followed by a continuation byte
constexpr std::uint8_t kOverlong3 = 1 << 2;  // E0 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;   // F4 90..BF, F5..FF 90..BF
constexpr std::uint8_t kSurrogate = 1 << 4;  // ED A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;  // C0 or C1 followed by a continuation byte
// F0 80..8F and F5..FF 80..8F share a bit: both are a lead F_ before a byte 8_, and the
// low half of the lead tells them apart from the good F1..F4 80..8F.
constexpr std::uint8_t kOverlong4 = 1 << 6;
constexpr std::uint8_t kTooLarge1000 = 1 << 6;
constexpr std::uint8_t kTwoConts = 1 << 7;  // a continuation byte after another one
// The classes that the high halves decide alone.
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

PELMARK_TARGET_AVX2 inline __m256i Table(std::uint8_t e0, std::uint8_t e1, std::uint8_t e2,
                                         std::uint8_t e3, std::uint8_t e4, std::uint8_t e5,
                                         std::uint8_t e6, std::uint8_t e7, std::uint8_t e8,
                                         std::uint8_t e9, std::uint8_t e10, std::uint8_t e11,
                                         std::uint8_t e12, std::uint8_t e13, std::uint8_t e14,
                                         std::uint8_t e15) {
    // The same sixteen entries in both 128-bit lanes, as the byte shuffle looks up per lane.
    return _mm256_setr_epi8(char(e0), char(e1), char(e2), char(e3), char(e4), char(e5), char(e6),
                            char(e7), char(e8), char(e9), char(e10), char(e11), char(e12),
                            char(e13), char(e14), char(e15), char(e0), char(e1), char(e2), char(e3),
                            char(e4), char(e5), char(e6), char(e7), char(e8), char(e9), char(e10),
                            char(e11), char(e12), char(e13), char(e14), char(e15));
}

struct Tables {
    __m256i firstHigh, firstLow, secondHigh, lowNibble, incompleteLimit, thirdLimit, fourthLimit,
        topBit;
};

PELMARK_TARGET_AVX2 inline Tables MakeTables() {
    constexpr std::uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
    constexpr std::uint8_t kCont8 =
        kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4;
    constexpr std::uint8_t kCont9 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge;
    constexpr std::uint8_t kContAB = kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge;
    Tables t;
    // By the high half of the previous byte: 0_ ASCII, 8_..B_ continuation, C_..F_ leads.
    t.firstHigh = Table(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
                        kTooLong, kTwoConts, kTwoConts, kTwoConts, kTwoConts,
                        kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
                        kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
    // By the low half of the previous byte.
    t.firstLow = Table(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry,
                       kCarry, kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,
                       kLarge, kLarge, kLarge | kSurrogate, kLarge, kLarge);
    // By the high half of the current byte.
    t.secondHigh = Table(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                         kTooShort, kTooShort, kCont8, kCont9, kContAB, kContAB, kTooShort,
                         kTooShort, kTooShort, kTooShort);
    t.lowNibble = _mm256_set1_epi8(0x0F);
    // A lead byte in the last three places of a block whose character needs more bytes.
    t.incompleteLimit = _mm256_setr_epi8(
        char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
        char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
        char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
        char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
        char(0xFF), char(0xF0 - 1), char(0xE0 - 1), char(0xC0 - 1));
    // Saturating subtraction of these leaves the top bit set exactly from E0 and from F0 up.
    t.thirdLimit = _mm256_set1_epi8(char(0xE0 - 0x80));
    t.fourthLimit = _mm256_set1_epi8(char(0xF0 - 0x80));
    t.topBit = _mm256_set1_epi8(char(0x80));
    return t;
}

// The 32 bytes that end `n` bytes before each byte of `input`, reaching into `prev`.
template <int n>
PELMARK_TARGET_AVX2 inline __m256i Earlier(__m256i input, __m256i prev) {
    const __m256i straddle = _mm256_permute2x128_si256(prev, input, 0x21);
    return _mm256_alignr_epi8(input, straddle, 16 - n);
}

// Nonzero in every byte of `input` that is faulty given the 32 bytes before it.
PELMARK_TARGET_AVX2 inline __m256i Faults(const Tables& t, __m256i input, __m256i prev) {
    const __m256i prev1 = Earlier<1>(input, prev);
    const __m256i high1 = _mm256_and_si256(_mm256_srli_epi16(prev1, 4), t.lowNibble);
    const __m256i low1 = _mm256_and_si256(prev1, t.lowNibble);
    const __m256i high2 = _mm256_and_si256(_mm256_srli_epi16(input, 4), t.lowNibble);
    const __m256i pair = _mm256_and_si256(_mm256_and_si256(_mm256_shuffle_epi8(t.firstHigh, high1),
                                                           _mm256_shuffle_epi8(t.firstLow, low1)),
                                          _mm256_shuffle_epi8(t.secondHigh, high2));
    // The third and fourth bytes of long characters must be continuations after
    // continuations: there kTwoConts is the one expected class, elsewhere a fault.
    const __m256i third = _mm256_subs_epu8(Earlier<2>(input, prev), t.thirdLimit);
    const __m256i fourth = _mm256_subs_epu8(Earlier<3>(input, prev), t.fourthLimit);
    const __m256i expected = _mm256_and_si256(_mm256_or_si256(third, fourth), t.topBit);
    return _mm256_xor_si256(expected, pair);
}

// Where the checking by sequence takes over when the vector pass stopped at `at`: the
// start of the last character begun before it, which may still be unfinished.
std::size_t CharacterStartBefore(const unsigned char* p, std::size_t at) {
    for (std::size_t back = 1; back <= 3 && back <= at; ++back)
        if ((p[at - back] & 0xC0) != 0x80) return at - back;
    return at;  // three continuation bytes end a whole four-byte character
}

// Carries what one 64-byte block needs to know of the blocks before it.
struct Avx2Checker {
    Tables t;
    __m256i prev;            // the last 32 bytes checked
    __m256i prevIncomplete;  // nonzero when they end in an unfinished character

    // False when the 64 bytes at p hold a fault, counting a character that the bytes
    // before them left unfinished.
    PELMARK_TARGET_AVX2 bool Block(const unsigned char* p) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) == 0) {
            // All ASCII: faulty only when the block before ended in an unfinished character.
            if (!_mm256_testz_si256(prevIncomplete, prevIncomplete)) return false;
            prev = b;
            return true;
        }
        const __m256i faults = _mm256_or_si256(Faults(t, a, prev), Faults(t, b, a));
        prevIncomplete = _mm256_subs_epu8(b, t.incompleteLimit);
        prev = b;
        return _mm256_testz_si256(faults, faults);
    }
};

constexpr std::size_t kPrefetchAhead = 2048;

PELMARK_TARGET_AVX2 std::size_t ValidPrefixAvx2(const unsigned char* p, std::size_t n) {
    Avx2Checker checker{MakeTables(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    std::size_t i = 0;
    // Two blocks at a time while they are all ASCII, as most of a log is.
    for (; i + 128 <= n; i += 128) {
        // This is often the first pass over bytes of a mapped file, which come from memory:
        // ask for them ahead, also past the page boundaries where the processor stops
        // fetching ahead on its own.
        _mm_prefetch(reinterpret_cast<const char*>(p + i + kPrefetchAhead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(p + i + kPrefetchAhead + 64), _MM_HINT_T0);
        const auto* v = reinterpret_cast<const __m256i*>(p + i);
        const __m256i d = _mm256_loadu_si256(v + 3);
        const __m256i any =
            _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(v), _mm256_loadu_si256(v + 1)),
                            _mm256_or_si256(_mm256_loadu_si256(v + 2), d));
        if (_mm256_movemask_epi8(any) == 0 &&
            _mm256_testz_si256(checker.prevIncomplete, checker.prevIncomplete)) {
            checker.prev = d;
            continue;
        }
        if (!checker.Block(p + i)) return CharacterStartBefore(p, i);
        if (!checker.Block(p + i + 64)) return CharacterStartBefore(p, i + 64);
    }
    for (; i + 64 <= n; i += 64)
        if (!checker.Block(p + i)) return CharacterStartBefore(p, i);
    // The rest, padded with NUL bytes: ASCII, so an unfinished character at the end shows
    // as a fault like one followed by ASCII.
    alignas(32) unsigned char rest[64] = {};
    std::memcpy(rest, p + i, n - i);
    return checker.Block(rest) ? n : CharacterStartBefore(p, i);
}

}  // namespace

std::size_t VectorValidUtf8Prefix(std::string_view bytes) {
    if (bytes.size() < 64 || !HasAvx2()) return 0;
    return ValidPrefixAvx2(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

#else

std::size_t VectorValidUtf8Prefix(std::string_view) { return 0; }

#endif

}  // namespace pelmark
