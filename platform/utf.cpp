#include "platform/utf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/utf8_check.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelmark {
namespace {

// What a lead byte starts: the sequence's length and the allowed range of its second byte
// (narrower after E0, ED, F0 and F4); false when the byte cannot start a sequence.
bool LeadByte(unsigned char b0, std::size_t& len, unsigned char& lo, unsigned char& hi) {
    lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return false;
    }
    return true;
}

// True when the n bytes at p are a well-formed sequence or the beginning of one.
bool WellFormedUpTo(const unsigned char* p, std::size_t n, std::size_t len, unsigned char lo,
                    unsigned char hi) {
    if (n >= 2 && (p[1] < lo || p[1] > hi)) return false;
    for (std::size_t k = 2; k < n; ++k)
        if ((p[k] & 0xC0) != 0x80) return false;
    return n <= len;
}

// Length of the well-formed sequence starting at p, 0 when ill-formed (including cut off
// at the end).
std::size_t SequenceLength(const unsigned char* p, std::size_t avail) {
    if (p[0] < 0x80) return 1;
    std::size_t len;
    unsigned char lo, hi;
    if (!LeadByte(p[0], len, lo, hi) || avail < len) return 0;
    return WellFormedUpTo(p, len, len, lo, hi) ? len : 0;
}

// True when the n bytes at p begin a well-formed sequence that needs more bytes.
bool IsWellFormedPrefix(const unsigned char* p, std::size_t n) {
    std::size_t len;
    unsigned char lo, hi;
    return LeadByte(p[0], len, lo, hi) && n < len && WellFormedUpTo(p, n, len, lo, hi);
}

bool AllAscii8(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return (v & 0x8080808080808080ULL) == 0;
}

}  // namespace

std::size_t FindInvalidUtf8After(std::string_view bytes, std::size_t start) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = start;
    while (i < n) {
#if defined(__SSE2__)
        // Runs of ASCII, 32 bytes at a time.
        while (i + 32 <= n) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
            if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;
            i += 32;
        }
#endif
        if (i + 8 <= n && AllAscii8(p + i)) {
            i += 8;
            continue;
        }
        if (i >= n) break;
        const std::size_t len = SequenceLength(p + i, n - i);
        if (len == 0) return i;
        i += len;
    }
    return kUtf8Valid;
}

std::size_t FindInvalidUtf8(std::string_view bytes) {
    // The vector pass vouches for most of a long text; the exact offset of a fault, and the
    // short rest at the end, come from checking sequence by sequence.
    return FindInvalidUtf8After(bytes, VectorValidUtf8Prefix(bytes));
}

std::size_t IncompleteUtf8Tail(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const unsigned char b = p[n - back];
        if ((b & 0xC0) == 0x80) continue;  // continuation: look further back
        return IsWellFormedPrefix(p + n - back, back) ? back : 0;
    }
    return 0;
}

char16_t* DecodeWtf8(std::string_view wtf8, char16_t* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(wtf8.data());
    const std::size_t n = wtf8.size();
    std::size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // Runs of ASCII are widened sixteen bytes at a time.
        const __m128i zero = _mm_setzero_si128();
        while (i + 16 <= n) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            if (_mm_movemask_epi8(chunk) != 0) break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(chunk, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(chunk, zero));
            out += 16;
            i += 16;
        }
#endif
        if (i + 8 <= n && AllAscii8(p + i)) {
            for (int k = 0; k < 8; ++k) out[k] = p[i + k];
            out += 8;
            i += 8;
            continue;
        }
        if (i >= n) break;
        const unsigned char b0 = p[i];
        if (b0 < 0x80) {
            *out++ = b0;
            i += 1;
        } else if (b0 < 0xE0) {
            *out++ = char16_t(((b0 & 0x1F) << 6) | (p[i + 1] & 0x3F));
            i += 2;
        } else if (b0 < 0xF0) {
            // A three-byte form decodes the same way whether or not it is a surrogate.
            *out++ = char16_t(((b0 & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F));
            i += 3;
        } else {
            const char32_t c = ((b0 & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) |
                               ((p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
            *out++ = char16_t(0xD800 + ((c - 0x10000) >> 10));
            *out++ = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
            i += 4;
        }
    }
    return out;
}

void AppendValidUtf8AsUtf16(std::u16string& out, std::string_view bytes) {
    const std::size_t start = out.size();
    out.resize(start + bytes.size());  // never more units than bytes
    char16_t* const end = DecodeWtf8(bytes, out.data() + start);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

std::u16string Utf8ToUtf16Lossy(std::string_view bytes) {
    std::u16string out;
    AppendUtf8AsUtf16Lossy(out, bytes);
    return out;
}

char16_t* WriteUtf8AsUtf16Lossy(std::string_view bytes, char16_t* o) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t bad = FindInvalidUtf8(bytes.substr(i));
        if (bad == kUtf8Valid) return DecodeWtf8(bytes.substr(i), o);
        o = DecodeWtf8(bytes.substr(i, bad), o);
        *o++ = u'\uFFFD';
        // Skip the maximal well-formed prefix of the broken sequence, at least one byte.
        std::size_t skip = 1;
        const std::string_view rest = bytes.substr(i + bad);
        for (std::size_t k = std::min<std::size_t>(3, rest.size()); k >= 2; --k)
            if (IsWellFormedPrefix(reinterpret_cast<const unsigned char*>(rest.data()), k)) {
                skip = k;
                break;
            }
        i += bad + skip;
    }
    return o;
}

void AppendUtf8AsUtf16Lossy(std::u16string& out, std::string_view bytes) {
    const std::size_t start = out.size();
    out.resize(start + bytes.size());  // one unit at most for each byte
    char16_t* end = WriteUtf8AsUtf16Lossy(bytes, out.data() + start);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

namespace {

template <bool kKeepLoneSurrogates>
void AppendUtf16AsUtf8Impl(std::string& out, std::u16string_view text) {
    // Written in place, a slice at a time, into room for the slice's longest outcome (three
    // bytes a unit, one more for a pair that reaches past it), then cut to what was written.
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const std::size_t stop = std::min(n, i + 4096);
        const std::size_t start = out.size();
        out.resize(start + 3 * (stop - i) + 1);
        char* o = out.data() + start;
        for (; i < stop; ++i) {
            char32_t c = text[i];
            if (c < 0x80) {
                *o++ = char(c);
                continue;
            }
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else if (c >= 0xD800 && c <= 0xDFFF && !kKeepLoneSurrogates) {
                c = 0xFFFD;
            }
            if (c < 0x800) {
                *o++ = char(0xC0 | (c >> 6));
                *o++ = char(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                *o++ = char(0xE0 | (c >> 12));
                *o++ = char(0x80 | ((c >> 6) & 0x3F));
                *o++ = char(0x80 | (c & 0x3F));
            } else {
                *o++ = char(0xF0 | (c >> 18));
                *o++ = char(0x80 | ((c >> 12) & 0x3F));
                *o++ = char(0x80 | ((c >> 6) & 0x3F));
                *o++ = char(0x80 | (c & 0x3F));
            }
        }
        out.resize(static_cast<std::size_t>(o - out.data()));
    }
}

}  // namespace

void AppendUtf16AsUtf8(std::string& out, std::u16string_view text) {
    AppendUtf16AsUtf8Impl<false>(out, text);
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    AppendUtf16AsUtf8(out, text);
    return out;
}

void AppendUtf16AsWtf8(std::string& out, std::u16string_view text) {
    AppendUtf16AsUtf8Impl<true>(out, text);
}

void AppendWtf8AsUtf16(std::u16string& out, std::string_view wtf8) {
    // Every three-byte form decodes the same way whether or not it is a surrogate.
    AppendValidUtf8AsUtf16(out, wtf8);
}

void AppendWtf8AsUtf8(std::string& out, std::string_view wtf8) {
    std::size_t i = 0;
    const std::size_t n = wtf8.size();
    while (i < n) {
        const void* hit = std::memchr(wtf8.data() + i, '\xED', n - i);
        const std::size_t j = hit ? static_cast<const char*>(hit) - wtf8.data() : n;
        out.append(wtf8.data() + i, j - i);
        if (j == n) break;
        // ED A0..BF xx is a surrogate; ED 80..9F xx is an ordinary character.
        if (j + 2 < n && static_cast<unsigned char>(wtf8[j + 1]) >= 0xA0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(wtf8.data() + j, std::min<std::size_t>(3, n - j));
        }
        i = j + 3;
    }
}

bool IsValidUtf16(std::u16string_view text) {
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if (c < 0xD800 || c > 0xDFFF) continue;
        if (c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace pelmark
