// Patterns users typed under the older PCRE that PCRE2 refuses: they compile and match as
// they did, on both paths, and errors point into the typed pattern.
#include "filter/matching/pattern_rewrite.h"

#include <gtest/gtest.h>

#include <string>

#include "filter/matching/regex_criterion.h"
#include "platform/failure.h"
#include "platform/utf.h"

namespace pelmark {
namespace {

TEST(PatternRewrite, OldPatternsMatchAsTheyDid) {
    const struct {
        const char16_t* pattern;
        const char16_t* line;
        bool matches;
    } cases[] = {
        // A hyphen beside a class escape is a literal hyphen.
        {u"^[\\w-.]+@x$", u"a-b.c@x", true},
        {u"^[\\w-.]+$", u"a,b", false},
        {u"^[\\d-z]$", u"-", true},
        {u"^[\\d-z]$", u"5", true},
        {u"^[\\d-z]$", u"m", false},
        {u"^[a-\\d]$", u"-", true},
        {u"^[a-\\d]$", u"b", false},
        {u"^[[:digit:]-z]+$", u"1-z", true},
        {u"^[^\\s-]+$", u"a-b", false},
        {u"^[\\p{Lu}-a]+$", u"A-a", true},
        {u"^[a-c-e]+$", u"b-e", true},  // after a range PCRE2 took it as literal already
        // Unknown letter escapes are the letters, in and out of classes.
        {u"^\\y\\q\\i$", u"yqi", true},
        {u"^[\\y]$", u"y", true},
        {u"\\Q\\y\\E", u"\\y", true},  // quoted text stays as typed
        // \8 and \9 with fewer groups before them are digits; with enough, references.
        {u"^a\\8$", u"a8", true},
        {u"^\\91$", u"91", true},
        {u"^[\\8]$", u"8", true},
        {u"^(a)(b)(c)(d)(e)(f)(g)(h)\\8$", u"abcdefghh", true},
        {u"^(a)(b)(c)(d)(e)(f)(g)(?<n>h)\\8$", u"abcdefghh", true},
        {u"^(?:a)(?:b)(?:c)(?:d)(?:e)(?:f)(?:g)(?:h)\\8$", u"abcdefgh8", true},
        // The option letter X goes, the others stay.
        {u"(?X)ab", u"ab", true},
        {u"(?iX)AB", u"ab", true},
        {u"(?X:a)b", u"ab", true},
        {u"(?X-i:A)", u"a", false},
        // \K inside a lookaround, as before.
        {u"a(?=b\\K)", u"ab", true},
    };
    for (const auto& c : cases) {
        RegexCriterion regex(c.pattern, true);
        ASSERT_TRUE(regex.TryCompile()) << Utf16ToUtf8(c.pattern);
        EXPECT_EQ(regex.Matches(c.line), c.matches) << Utf16ToUtf8(c.pattern);
        EXPECT_EQ(regex.MatchesUtf8(Utf16ToUtf8(c.line)), c.matches) << Utf16ToUtf8(c.pattern);
    }
}

TEST(PatternRewrite, ErrorOffsetsPointIntoTheTypedPattern) {
    const struct {
        const char16_t* pattern;
        const char16_t* message;
    } cases[] = {
        {u"[\\w-.](", u"Error in regular expression at offset 7: missing closing parenthesis"},
        {u"\\y\\y)", u"Error in regular expression at offset 4: unmatched closing parenthesis"},
        {u"(?X)a)", u"Error in regular expression at offset 5: unmatched closing parenthesis"},
        {u"a{2,1}",
         u"Error in regular expression at offset 5: numbers out of order in {} "
         u"quantifier"},
    };
    for (const auto& c : cases) {
        RegexCriterion regex(c.pattern, true);
        try {
            regex.Matches(u"x");
            ADD_FAILURE() << Utf16ToUtf8(c.pattern) << " compiled";
        } catch (const Failure& failure) {
            EXPECT_EQ(Utf16ToUtf8(failure.Message()), Utf16ToUtf8(c.message));
        }
    }
}

TEST(PatternRewrite, LeavesPatternsPcre2TakesAsTheyAre) {
    for (const char16_t* pattern : {u"a\\d+[\\w.-]x", u"(?i)(a|b)\\1\\x{41}\\p{Lu}[\\p{L}\\-]",
                                    u"[]a-]\\]", u"\\c\\y", u"(?#\\y)"}) {
        const RewrittenPattern rewritten = RewriteForPcre2(pattern);
        EXPECT_EQ(Utf16ToUtf8(rewritten.text), Utf16ToUtf8(pattern));
    }
}

}  // namespace
}  // namespace pelmark
