#include "filter/matching/literal_sequence.h"

#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/ascii.h"
#include "platform/utf.h"

namespace pelmark {
namespace {

// Whether [p, end) holds a unit that may belong to a character "." does not match: CR, LF,
// VT, FF, and NEL (C2 85), LS (E2 80 A8), PS (E2 80 A9) in UTF-8. A few other characters
// share those bytes; they only send the line to the pattern engine. The line starts at
// `from`: the last few bytes are read as the 16 that end with them, reaching back before p,
// and the bytes before p are left out.
bool MayStopDot(const char* from, const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(0x0A);
    const __m128i three = _mm_set1_epi8(3);
    const __m128i nel = _mm_set1_epi8(static_cast<char>(0x85));
    const __m128i one = _mm_set1_epi8(1);
    const __m128i lsPs = _mm_set1_epi8(static_cast<char>(0xA9));
    auto stops = [&](const char* at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i fromLf = _mm_sub_epi8(v, first);  // 0..3 for LF, VT, FF, CR
        const __m128i hits = _mm_or_si128(
            _mm_cmpeq_epi8(_mm_min_epu8(fromLf, three), fromLf),
            _mm_or_si128(_mm_cmpeq_epi8(v, nel), _mm_cmpeq_epi8(_mm_or_si128(v, one), lsPs)));
        return static_cast<unsigned>(_mm_movemask_epi8(hits));
    };
    for (; end - p >= 16; p += 16)
        if (stops(p)) return true;
    if (p < end && end - from >= 16) return (stops(end - 16) >> (16 - (end - p))) != 0;
#endif
    for (; p < end; ++p) {
        const auto u = static_cast<unsigned char>(*p);
        if ((u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0xA8 || u == 0xA9) return true;
    }
    return false;
}
bool MayStopDot(const char16_t*, const char16_t* p, const char16_t* end) {
    for (; p < end; ++p)
        if ((*p >= 0x0A && *p <= 0x0D) || *p == 0x85 || *p == 0x2028 || *p == 0x2029) return true;
    return false;
}

// The leftmost occurrence of each text after the one before is a match whenever any
// sequence of occurrences is: an earlier end leaves more room for the texts after it.
template <typename Unit>
std::optional<bool> MatchTexts(const std::vector<UnitSearcher<Unit>>& texts,
                               std::basic_string_view<Unit> line) {
    const Unit* p = line.data();
    const Unit* const end = p + line.size();
    bool gapsClear = true;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const Unit* hit = texts[k].Find(p, end);
        if (!hit) return false;
        if (k > 0 && gapsClear) gapsClear = !MayStopDot(line.data(), p, hit);
        p = hit + texts[k].Needle().size();
    }
    if (!gapsClear) return std::nullopt;
    return true;
}

}  // namespace

std::optional<LiteralSequence> LiteralSequence::Of(std::u16string_view pattern,
                                                   bool caseSensitive) {
    std::vector<std::u16string> texts(1);
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char16_t c = pattern[i];
        if (c == u'.') {
            // ".*" or its lazy form ".*?": both match the same lines.
            if (i + 1 >= pattern.size() || pattern[i + 1] != u'*') return std::nullopt;
            i += 2;
            if (i < pattern.size() && pattern[i] == u'?') ++i;
            if (!texts.back().empty()) texts.emplace_back();
            continue;
        }
        std::u16string_view character = pattern.substr(i, 1);
        if (c == u'\\') {
            // Only escaped punctuation stands for itself.
            if (i + 1 >= pattern.size() || pattern[i + 1] >= 0x80 || IsAsciiAlnum(pattern[i + 1]))
                return std::nullopt;
            character = pattern.substr(i + 1, 1);
        } else if (std::u16string_view(u"^$[]()|*+?{}").find(c) != std::u16string_view::npos) {
            // Also a quantifier after a character, or after ".*" (possessive, or repeated).
            return std::nullopt;
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < pattern.size() &&
                   pattern[i + 1] >= 0xDC00 && pattern[i + 1] <= 0xDFFF) {
            character = pattern.substr(i, 2);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return std::nullopt;
        }
        i += c == u'\\' ? 2 : character.size();
        // Caseless, PCRE also pairs k with U+212A, s with U+017F and folds letters beyond
        // ASCII; a lone surrogate in a line is searched as U+FFFD.
        const char16_t first = character[0];
        if (first == u'\uFFFD') return std::nullopt;
        if (!caseSensitive && (first >= 0x80 || std::u16string_view(u"kKsS").find(first) !=
                                                    std::u16string_view::npos))
            return std::nullopt;
        texts.back().append(character);
    }
    if (texts.back().empty()) texts.pop_back();
    if (texts.empty()) return std::nullopt;
    LiteralSequence sequence;
    for (const std::u16string& text : texts) {
        sequence.utf8_.emplace_back(Utf16ToUtf8(text), !caseSensitive);
        sequence.utf16_.emplace_back(text, !caseSensitive);
    }
    return sequence;
}

std::optional<bool> LiteralSequence::Matches(std::string_view line) const {
    return MatchTexts(utf8_, line);
}

std::optional<bool> LiteralSequence::Matches(std::u16string_view line) const {
    return MatchTexts(utf16_, line);
}

}  // namespace pelmark
