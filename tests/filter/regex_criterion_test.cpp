// The RegEx criterion against hostile patterns and lines: shapes that PCRE's JIT mishandles,
// lines that cannot match, searches that need too many steps, and stops inside a search.
#include "filter/regex_criterion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/utf.h"

namespace pelmark {
namespace {

/// "1", "0", or the failure's message.
template <typename Search>
std::u16string AnswerOf(Search search) {
    try {
        return search() ? u"1" : u"0";
    } catch (const Failure& failure) {
        return failure.Message();
    }
}

TEST(RegexCriterion, PatternsTheJitMishandlesAnswerOnBothPaths) {
    // Backtracking verbs (inside assertions, with back references), lookbehinds, back
    // references, recursion, conditions and callouts, each on the UTF-8 and UTF-16 paths.
    // None may end the process, and both paths give the same answer.
    const std::u16string patterns[] = {
        u"((?<=((*ACCEPT))X)\\1?Y)\\1",
        u"(?<=((*ACCEPT))X)Y",
        u"(?=((*ACCEPT))X)\\1",
        u"(?!(*ACCEPT))X",
        u"(?<!(*FAIL))X",
        u"((?=(*ACCEPT))a|b)+\\1",
        u"(a(*ACCEPT)b|c)\\1",
        u"(?(?=(*ACCEPT))X|Y)",
        u"(?=a(*COMMIT)b)ab|ac",
        u"a+(*COMMIT)b",
        u"(?=a(*SKIP)b)|ac",
        u"aaa(*SKIP)b|a+c",
        u"(*MARK:A)a(*SKIP:A)b|.c",
        u"a(*:M)(*PRUNE:M)b|ac",
        u"(a(*THEN)b|a)c",
        u"(?>(*THEN)a|b)+",
        u"(?<=a(*ACCEPT)b)c",
        u"(?<=\\G)X",
        u"(?<=X|YZ)\\K.",
        u"(?<=(?<!A)X)Y",
        u"(.)\\1\\1",
        u"(?<n>X)\\k<n>?Y",
        u"(?|(X)|(Y))\\1",
        u"^(X(?1)?Z|Y)$",
        u"(\\((?:[^()]|(?1))*\\))",
        u"X(?R)?Y|Z",
        u"(?(R)a|X(?R)?Y)",
        u"(?(1)Y|(X))+",
        u"(?C1)X(?C2)Y",
        u"(?(?C3)(?=X)XY|Z)",
        u"(?=(?C4)X)\\w+",
        u"(*UTF)(*UCP)\\w+(*ACCEPT)",
        u"(*NO_START_OPT)X(*ACCEPT)Y",
        u"((*ACCEPT)|X)*+Y",
        u"(?>X(*ACCEPT))*Z",
        u"(?:(X)|(*ACCEPT))\\1",
    };
    const std::u16string lines[] = {u"AXYZ",       u"",           u"XYXY",
                                    u"aab",        u"aaac",       u"(X(Y)Z)",
                                    u"XXYZ\u00E9", u"abc ac XXY", u"\U0001F600XY"};
    for (const std::u16string& pattern : patterns) {
        for (const bool caseSensitive : {true, false}) {
            RegexCriterion regex(pattern, caseSensitive);
            ASSERT_TRUE(regex.TryCompile()) << Utf16ToUtf8(pattern);
            for (const std::u16string& line : lines) {
                const std::u16string wide = AnswerOf([&] { return regex.Matches(line); });
                EXPECT_EQ(AnswerOf([&] { return regex.MatchesUtf8(Utf16ToUtf8(line)); }), wide)
                    << Utf16ToUtf8(pattern) << " on " << Utf16ToUtf8(line);
            }
        }
    }
    // The pattern that crashed: the interpreter's answer.
    RegexCriterion crashed(u"((?<=((*ACCEPT))X)\\1?Y)\\1", true);
    EXPECT_FALSE(crashed.Matches(u"AXYZ"));
    EXPECT_FALSE(crashed.MatchesUtf8("AXYZ"));
}

}  // namespace
}  // namespace pelmark
