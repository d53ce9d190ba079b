// The strict UTF-8 checks against a plain per-code-point reference, and the conversions.
#include "platform/utf.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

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
