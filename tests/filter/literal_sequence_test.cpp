// Patterns of plain texts joined by ".*" are decided from where the texts occur: every
// answer must be the pattern engine's own.
#include "filter/matching/literal_sequence.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "filter/matching/regex_criterion.h"
#include "platform/utf.h"

namespace pelmark {
namespace {

TEST(LiteralSequence, OnlyPlainTextsJoinedByDotStar) {
    // clang-format off
    const struct {
        const char16_t* pattern;
        bool caseSensitive;
        bool isSequence;
    } kCases[] = {
        {u"ERROR.*refused", true, true},
        {u"ERROR.*?refused", true, true},
        {u".*ERROR.*", true, true},
        {u"a\\.b\\*c\\ d#", true, true},   // escaped punctuation, space and # stand for themselves
        {u"\u00E9.*\U0001F600", true, true},
        {u"ERROR.*timeout", false, true},   // caseless: A..Z folded
        {u"ERROR.*refused", false, false},  // s also matches U+017F
        {u"ERROR.*Kill", false, false},     // k also matches U+212A
        {u"caf\u00E9", false, false},       // and letters beyond ASCII fold otherwise
        {u"ERROR.*+refused", true, false},  // possessive: never gives back
        {u"ERROR.*refused?", true, false},
        {u"ERROR.refused", true, false},
        {u"ERRORS*", true, false},
        {u"\\.*", true, false},
        {u"ab{2}", true, false},
        {u"a\\d", true, false},
        {u"\\Qa\\E", true, false},
        {u"^ERROR", true, false},
        {u"(?i)ERROR", true, false},
        {u"a|b", true, false},
        {u"[a]", true, false},
        {u"a\uFFFD", true, false},
        {u".*", true, false},
        {u"", true, false},
    };
    // clang-format on
    for (const auto& c : kCases)
        EXPECT_EQ(LiteralSequence::Of(c.pattern, c.caseSensitive).has_value(), c.isSequence)
            << Utf16ToUtf8(c.pattern) << (c.caseSensitive ? " ticked" : " unticked");
}

// Random patterns of these pieces against random lines: where a pattern is a sequence, the
// criterion's answer (which takes the short way) must be the engine's answer for the same
// pattern in a group, which it cannot take apart.
TEST(LiteralSequence, SameAnswersAsThePatternEngine) {
    // clang-format off
    const std::vector<std::u16string> pieces = {
        u"a", u"b", u"ab", u"ba", u"k", u"s", u"E", u"ERROR", u"\\.", u"\\*", u" ", u"#",
        u"\u00E9", u"\U0001F600", u".*", u".*", u".*", u".*?", u".*+", u".", u"*", u"?", u"{2}",
        u"\\d", u"^", u"$"};
    // Lines with the characters "." does not match, ones that share their bytes, the
    // caseless partners of k and s, and a lone surrogate.
    const std::vector<std::u16string> text = {
        u"a", u"b", u"A", u"B", u"ab", u"AB", u"k", u"K", u"\u212A", u"s", u"\u017F", u"ERROR",
        u"error", u"e", u".", u"*", u" ", u"#", u"\u00E9", u"\u00C9", u"\U0001F600", u"\xD83D",
        u"\uFFFD", u"\x0B", u"\x0C", u"\u0085", u"\u2028", u"\u2029", u"\u00A9", u"\u00A8",
        u"\u2026", u"x"};
    // clang-format on
    std::mt19937 random(2026);
    std::vector<std::u16string> lines;
    for (int i = 0; i < 400; ++i) {
        std::u16string line;
        for (int n = random() % (i % 2 ? 12 : 40); n > 0; --n) line += text[random() % text.size()];
        lines.push_back(line);
    }
    int sequences = 0;
    for (int round = 0; round < 4000; ++round) {
        std::u16string pattern;
        for (int n = 1 + random() % 6; n > 0; --n) pattern += pieces[random() % pieces.size()];
        const bool caseSensitive = random() % 2;
        if (!LiteralSequence::Of(pattern, caseSensitive)) continue;
        ++sequences;
        RegexCriterion regex(pattern, caseSensitive);
        RegexCriterion grouped(u"(?:" + pattern + u")", caseSensitive);
        ASSERT_TRUE(regex.TryCompile()) << Utf16ToUtf8(pattern);
        for (const std::u16string& line : lines) {
            const bool expected = grouped.Matches(line);
            ASSERT_EQ(regex.Matches(line), expected)
                << "pattern " << Utf16ToUtf8(pattern) << " ticked " << caseSensitive << ", line "
                << Utf16ToUtf8(line);
            if (IsValidUtf16(line)) {
                ASSERT_EQ(regex.MatchesUtf8(Utf16ToUtf8(line)), expected)
                    << "pattern " << Utf16ToUtf8(pattern) << " ticked " << caseSensitive
                    << ", UTF-8 line " << Utf16ToUtf8(line);
            }
        }
    }
    EXPECT_GT(sequences, 500);  // the pieces make sequences often enough to test them
}

}  // namespace
}  // namespace pelmark
