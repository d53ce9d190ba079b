// The strict UTF-8 checks against a plain per-code-point reference, and the conversions.
#include "platform/utf.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/utf8_check.h"

namespace pelmark {
namespace {

// Reference: offset of the first ill-formed sequence, decoding code point by code point.
std::size_t ReferenceInvalid(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
        std::size_t len;
        char32_t cp, min;
        if (b(i) < 0x80) {
            ++i;
            continue;
        }
        if ((b(i) & 0xE0) == 0xC0)
            len = 2, cp = b(i) & 0x1F, min = 0x80;
        else if ((b(i) & 0xF0) == 0xE0)
            len = 3, cp = b(i) & 0x0F, min = 0x800;
        else if ((b(i) & 0xF8) == 0xF0)
            len = 4, cp = b(i) & 0x07, min = 0x10000;
        else
            return i;
        if (i + len > s.size()) return i;
        for (std::size_t k = 1; k < len; ++k) {
            if ((b(i + k) & 0xC0) != 0x80) return i;
            cp = cp << 6 | (b(i + k) & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        i += len;
    }
    return kUtf8Valid;
}

TEST(Utf8, FindInvalidMatchesTheReference) {
    std::mt19937 random(99);
    const std::string alphabet =
        "a\x7F\x80\xBF\xC0\xC1\xC2\xDF\xE0\xA0\xED\x9F\xEF\xF0\x90\xF4\x8F\xF5\xFF";
    for (int round = 0; round < 20000; ++round) {
        std::string s(random() % 24, 'x');
        for (char& c : s) c = alphabet[random() % alphabet.size()];
        ASSERT_EQ(FindInvalidUtf8(s), ReferenceInvalid(s)) << round;
    }
}

// Both paths (the vector pass with the exact search after it, and the check by sequence
// alone) against the reference.
void ExpectBothPathsMatch(const std::string& s, const char* what, std::size_t at) {
    const std::size_t expected = ReferenceInvalid(s);
    ASSERT_EQ(FindInvalidUtf8(s), expected) << what << " at " << at << " in " << s.size();
    ASSERT_EQ(FindInvalidUtf8After(s, 0), expected) << what << " at " << at << " in " << s.size();
}

// Texts long enough for the vector pass: valid ASCII, two-, three- and four-byte characters
// (the edges of each range among them), so that a fault follows each kind of character.
const std::string kLongValidTexts[] = {
    std::string(200, 'x'),
    [] {
        std::string s;
        while (s.size() < 200)
            s += "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"
                 "\xF0\x90\x80\x80\xF4\x8F\xBF\xBFz";
        return s;
    }(),
    [] {
        // A run of ASCII that the vector pass skips whole, then longer characters.
        std::string s(130, 'x');
        while (s.size() < 260) s += "\xE0\xA0\x80\xF4\x8F\xBF\xBF";
        return s;
    }(),
    [] {
        std::string s;
        while (s.size() < 200) s += "\xC3\xA9";
        return s;
    }(),
    [] {
        std::string s;
        while (s.size() < 200) s += "\xE2\x82\xAC";
        return s;
    }(),
    [] {
        std::string s;
        while (s.size() < 200) s += "\xF0\x9F\x98\x80";
        return s;
    }(),
};

bool StartsCharacter(const std::string& s, std::size_t at) {
    return at == s.size() || (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80;
}

TEST(Utf8, FindInvalidAtEveryOffsetOfLongTexts) {
    const struct {
        const char* what;
        std::string bytes;
    } faults[] = {
        {"stray continuation", "\x80"},
        {"stray continuation BF", "\xBF"},
        {"overlong C0", "\xC0\x80"},
        {"overlong C1", "\xC1\xBF"},
        {"overlong E0 80", "\xE0\x80\x80"},
        {"overlong E0 9F", "\xE0\x9F\xBF"},
        {"overlong F0 80", "\xF0\x80\x80\x80"},
        {"overlong F0 8F", "\xF0\x8F\xBF\xBF"},
        {"surrogate ED A0", "\xED\xA0\x80"},
        {"surrogate ED BF", "\xED\xBF\xBF"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"},
        {"F5", "\xF5\x80\x80\x80"},
        {"F8 five bytes", "\xF8\x88\x80\x80\x80"},
        {"FF", "\xFF"},
        {"two-byte lead before ASCII", "\xC3y"},
        {"three-byte lead cut short", "\xE2\x82y"},
        {"four-byte lead cut short", "\xF0\x9F\x98y"},
        {"four-byte lead after one", "\xF0\x9Fy"},
        {"lead before lead", "\xC3\xC3\xA9"},
        {"continuation too many", "\xC3\xA9\xA9"},
        {"continuation after three bytes", "\xE2\x82\xAC\x80"},
        {"continuation after four bytes", "\xF0\x9F\x98\x80\x80"},
        {"NUL inside", "\xE2\x00\xAC"},
    };
    // Unfinished characters that the end of the text cuts off.
    const std::string cutOff[] = {"\xC3", "\xE2", "\xE2\x82", "\xF0\x9F", "\xF0\x9F\x98"};
    for (const std::string& text : kLongValidTexts) {
        for (std::size_t at = 0; at <= 140; ++at) {
            if (!StartsCharacter(text, at)) continue;
            for (const auto& fault : faults) {
                const std::string s = text.substr(0, at) + fault.bytes + text.substr(at);
                ExpectBothPathsMatch(s, fault.what, at);
                EXPECT_LE(ReferenceInvalid(s), at + 4) << fault.what;  // each entry is a fault
            }
            for (const std::string& end : cutOff)
                ExpectBothPathsMatch(text.substr(0, at) + end, "cut off", at);
            const std::string whole = text.substr(0, at);
            ASSERT_EQ(FindInvalidUtf8(whole), kUtf8Valid) << at;
        }
    }
}

TEST(Utf8, FindInvalidMatchesTheReferenceOnLongMostlyValidTexts) {
    // Valid characters of every length with, now and then, a byte from the troublesome ones,
    // so that the first fault lands anywhere in or across the vector blocks.
    std::mt19937 random(7);
    const char* const valid[] = {"a",
                                 "Z",
                                 "\n",
                                 "\xC3\xA9",
                                 "\xDF\xBF",
                                 "\xE2\x82\xAC",
                                 "\xED\x9F\xBF",
                                 "\xEF\xBF\xBF",
                                 "\xF0\x9F\x98\x80",
                                 "\xF4\x8F\xBF\xBF"};
    const std::string nasty = "\x80\xBF\xC0\xC1\xC2\xE0\xED\xF0\xF4\xF5\xFF";
    for (int round = 0; round < 20000; ++round) {
        const std::size_t length = random() % 400;
        const unsigned faultOdds = 1 + random() % 400;
        std::string s;
        while (s.size() < length) {
            if (random() % faultOdds == 0)
                s += nasty[random() % nasty.size()];
            else if (random() % 4 == 0)
                s += valid[random() % std::size(valid)];
            else
                s.append(random() % 20, 'a');
        }
        ExpectBothPathsMatch(s, "random", static_cast<std::size_t>(round));
    }
}

TEST(Utf8, VectorPassVouchesForLongValidTexts) {
    // Not a check of results (the tests above do that) but that the fast path is taken:
    // on a processor with AVX2 it vouches for the whole of a valid text, its rest included.
#if defined(__x86_64__)
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
    for (const std::string& text : kLongValidTexts)
        for (std::size_t length = 64; length <= text.size(); ++length) {
            if (!StartsCharacter(text, length)) continue;
            const std::string s = text.substr(0, length);
            EXPECT_EQ(VectorValidUtf8Prefix(s), length);
        }
#else
    GTEST_SKIP() << "no vector pass";
#endif
}

TEST(Utf8, IncompleteTail) {
    struct Case {
        std::string bytes;
        std::size_t tail;
    };
    const Case cases[] = {
        {"abc", 0},          {"a\xC3", 1},    {"a\xE2\x82", 2},
        {"\xF0\x9F\x98", 3}, {"\xC3\xA9", 0}, {"\xE0\x80", 0},  // can never be finished: overlong
        {"\xED\xA0", 0},                                        // would be a surrogate
        {"\xF4\x90", 0},                                        // above U+10FFFF
        {"\x80\x80", 0},     {"\xF5", 0},     {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(IncompleteUtf8Tail(c.bytes), c.tail) << c.bytes;
}

TEST(Utf16, RoundTripsAndReplacements) {
    const std::u16string lone{u'a', char16_t(0xDC00), u'b', char16_t(0xD800)};
    std::string wtf8;
    AppendUtf16AsWtf8(wtf8, lone);
    std::u16string back;
    AppendWtf8AsUtf16(back, wtf8);
    EXPECT_EQ(back, lone);
    std::string utf8;
    AppendWtf8AsUtf8(utf8, wtf8);
    EXPECT_EQ(utf8,
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    EXPECT_EQ(utf8, Utf16ToUtf8(lone));
    EXPECT_EQ(Utf16ToUtf8(u"\u00E9\U0001F600\uD7FF"), "\xC3\xA9\xF0\x9F\x98\x80\xED\x9F\xBF");
    EXPECT_EQ(Utf8ToUtf16Lossy("a\xFF"
                               "b\xE2\x82"),
              u"a\uFFFDb\uFFFD");
    EXPECT_FALSE(IsValidUtf16(lone));
    EXPECT_TRUE(IsValidUtf16(u"\U0001F600"));
}

TEST(Utf16, LongTextsConvertWholeAcrossSlices) {
    // Pairs and three-byte characters at every offset, so that some straddle the places
    // where a long text is cut for converting.
    for (std::size_t lead = 0; lead < 3; ++lead) {
        std::u16string text(lead, u'a');
        std::string expected(lead, 'a');
        for (int i = 0; i < 5000; ++i) {
            text += i % 3 == 0 ? u"\U0001F600" : i % 3 == 1 ? u"\u20AC" : u"x";
            expected += i % 3 == 0 ? "\xF0\x9F\x98\x80" : i % 3 == 1 ? "\xE2\x82\xAC" : "x";
        }
        std::string out = "head";
        AppendUtf16AsUtf8(out, text);
        EXPECT_EQ(out, "head" + expected) << lead;
    }
}

}  // namespace
}  // namespace pelmark
