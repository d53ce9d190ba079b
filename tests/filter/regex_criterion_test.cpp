// The RegEx criterion against hostile patterns and lines: shapes that PCRE's JIT mishandles,
// lines that cannot match, searches that need too many steps, and stops inside a search.
#include "filter/matching/regex_criterion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/failure.h"
#include "platform/stop_flag.h"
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

namespace pelmark {
namespace {

// The same search as PCRE makes it alone: an alternative that can never match hides the
// pattern's first and required units, and \G keeps the search in one call, without
// attempts or budget.
std::u16string Unhinted(const std::u16string& pattern) { return u"(?:" + pattern + u")|\\G(*F)"; }

TEST(RegexCriterion, LongLinesWithoutARequiredUnitAreRuledOutAlike) {
    // Lines beyond PCRE's 1,000-unit window, where the whole line is looked at first: the
    // answers of both paths equal those of the search that PCRE makes alone.
    const std::u16string filler(3000, u'b');
    struct Case {
        const char16_t* pattern;
        bool caseSensitive;
        std::u16string line;
        bool matches;
    };
    const Case cases[] = {
        {u"[ax].*b.*c.*d", true, u"abc" + filler, false},
        {u"[ax].*b.*c.*d", true, u"abc" + filler + u"d", true},
        {u"b+z", true, filler + u"Z", false},
        {u"b+z", false, filler + u"Z", true},
        {u"(?i)b+z", true, filler + u"Z", true},
        {u"b+(?i:z)", true, filler + u"Z", true},
        {u"b+(?-i)z", true, filler + u"Z", false},
        // Caseless k and s also match the Kelvin sign and the long s.
        {u"b+k", false, filler + u"\u212A", true},
        {u"b+s", false, filler + u"\u017F", true},
        {u"(?i)b+k", true, filler + u"\u212A", true},
        {u"b+k", true, filler + u"\u212A", false},
        {u"q.*b", true, filler, false},
        {u"Q.*b", false, u"q" + filler, true},
        {u"\u00E9.*b", false, u"\u00C9" + filler, true},
        {u"^b*$", true, filler, true},
    };
    for (const Case& c : cases) {
        RegexCriterion regex(c.pattern, c.caseSensitive);
        RegexCriterion unhinted(Unhinted(c.pattern), c.caseSensitive);
        const std::u16string expected = c.matches ? u"1" : u"0";
        EXPECT_EQ(AnswerOf([&] { return unhinted.Matches(c.line); }), expected)
            << Utf16ToUtf8(c.pattern);
        EXPECT_EQ(AnswerOf([&] { return regex.Matches(c.line); }), expected)
            << Utf16ToUtf8(c.pattern);
        EXPECT_EQ(AnswerOf([&] { return regex.MatchesUtf8(Utf16ToUtf8(c.line)); }), expected)
            << Utf16ToUtf8(c.pattern);
    }
}

TEST(RegexCriterion, RandomPatternsOnLongLinesAnswerAsTheUnhintedSearch) {
    std::mt19937 random(2727);
    const std::vector<std::u16string> pieces = {u"a", u"b", u"c",      u"K",      u"s",    u"z",
                                                u"Z", u".", u"*",      u"+",      u"?",    u"|",
                                                u"(", u")", u"(?i)",   u"(?-i)",  u"[ab]", u"\\d",
                                                u"^", u"$", u"\u212A", u"\u00E9", u".*",   u"x"};
    const std::vector<std::u16string> lineParts = {u"ab",     u"ba", u"c", u"K", u"k",     u"S",
                                                   u"\u017F", u"Z",  u"1", u"x", u"\u00C9"};
    for (int round = 0; round < 300; ++round) {
        std::u16string pattern;
        for (int i = random() % 6 + 1; i > 0; --i) pattern += pieces[random() % pieces.size()];
        const bool caseSensitive = random() % 2;
        RegexCriterion regex(pattern, caseSensitive);
        RegexCriterion unhinted(Unhinted(pattern), caseSensitive);
        if (!regex.TryCompile() || !unhinted.TryCompile()) continue;
        std::u16string line(1000 + random() % 2000, u"ab"[random() % 2]);
        for (int i = random() % 3; i > 0; --i)
            line.insert(random() % (line.size() + 1), lineParts[random() % lineParts.size()]);
        const std::u16string expected = AnswerOf([&] { return unhinted.Matches(line); });
        if (expected != u"0" && expected != u"1") continue;  // PCRE gave up: no answer to keep
        ASSERT_EQ(AnswerOf([&] { return regex.Matches(line); }), expected)
            << Utf16ToUtf8(pattern) << " case " << caseSensitive;
        ASSERT_EQ(AnswerOf([&] { return regex.MatchesUtf8(Utf16ToUtf8(line)); }), expected)
            << Utf16ToUtf8(pattern) << " case " << caseSensitive;
    }
}

}  // namespace
}  // namespace pelmark

namespace pelmark {
namespace {

TEST(RegexCriterion, OneBudgetForAllStartPositionsOfALine) {
    // Each start position of this line needs a search along the rest of it: within PCRE's
    // limit for each, far beyond it for them all. A short line still gets its answer.
    RegexCriterion regex(u"(a|ab)*\\d", true);
    std::u16string longLine;
    for (int i = 0; i < 20000; ++i) longLine += u"ab";
    const std::u16string message = u"The regular expression needs too many steps";
    EXPECT_EQ(AnswerOf([&] { return regex.Matches(longLine); }), message);
    EXPECT_EQ(AnswerOf([&] { return regex.MatchesUtf8(Utf16ToUtf8(longLine)); }), message);
    const std::u16string shortLine = longLine.substr(0, 1000);
    EXPECT_EQ(AnswerOf([&] { return regex.Matches(shortLine); }), u"0");
    EXPECT_EQ(AnswerOf([&] { return regex.MatchesUtf8(Utf16ToUtf8(shortLine)); }), u"0");
    EXPECT_EQ(AnswerOf([&] { return regex.Matches(shortLine + u"7"); }), u"1");
    // Finding the matches of a kept line (to colour them) searches under the same budget.
    const std::u16string keptLine = u"7" + longLine;
    EXPECT_EQ(regex.FindMatch(keptLine, 0), std::make_pair(std::size_t{0}, std::size_t{1}));
    EXPECT_EQ(AnswerOf([&] { return regex.FindMatch(keptLine, 1).has_value(); }), message);
}

TEST(RegexCriterion, AStopIsSeenInsideTheSearchOfOneLine) {
    // Seconds of work on this one line before its budget runs out; a stop set meanwhile
    // from another thread ends the search with Stopped.
    std::u16string line;
    for (int i = 0; i < 100000; ++i) line += u"ab";
    for (const bool utf8 : {false, true}) {
        RegexCriterion regex(u"(a|ab)*\\d", true);
        StopFlag stop{false};
        regex.WatchStop(&stop);
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            stop = true;
        });
        bool stopped = false;
        try {
            utf8 ? regex.MatchesUtf8(Utf16ToUtf8(line)) : regex.Matches(line);
        } catch (const Stopped&) {
            stopped = true;
        }
        stopper.join();
        EXPECT_TRUE(stopped) << "utf8 " << utf8;
    }
}

}  // namespace
}  // namespace pelmark
