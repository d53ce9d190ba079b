// The marks of each criterion in a kept line: the pieces Starts with and Ends with took,
// each Contains occurrence under the filter's rule for case, each RegEx match, and a line
// the pattern gives up on left plain.
#include "filter/matching/match_spans.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace pelmark {
namespace {

using K = MatchKind;

struct SpanCase {
    const char* name;
    FilterCriteria criteria;
    std::u16string line;
    std::vector<MatchSpan> spans;
};

TEST(MatchSpans, EachCriterionMarksWhatItMatched) {
    const auto equality = std::make_shared<const LocaleEquality>("en_US");
    const std::vector<SpanCase> cases = {
        {"starts and ends with, caseless",
         {{u"err", false}, {u"END", false}, {}, {}, {}, {}, false},
         u"ERROR at the end",
         {{0, 3, K::StartsWith}, {13, 16, K::EndsWith}}},
        {"a ticked box marks only the same case",
         {{}, {}, {u"Ab", true}, {}, {}, {}, false},
         u"ab Ab AB",
         {{3, 5, K::Contains}}},
        {"caseless contains, every occurrence, none overlapping",
         {{}, {}, {u"aa", false}, {}, {}, {}, false},
         u"AaAaa-aA",
         {{0, 2, K::Contains}, {2, 4, K::Contains}, {6, 8, K::Contains}}},
        {"caseless contains folds only A..Z",
         {{}, {}, {u"\u00e9t\u00e9", false}, {}, {}, {}, false},
         u"\u00c9T\u00c9 \u00e9T\u00e9",
         {{4, 7, K::Contains}}},
        {"a pattern with several matches",
         {{}, {}, {}, {}, {u"\\d+", false}, {}, false},
         u"a1 b22 c333",
         {{1, 2, K::Regex}, {4, 6, K::Regex}, {8, 11, K::Regex}}},
        {"empty matches mark nothing",
         {{}, {}, {}, {}, {u"x*", false}, {}, false},
         u"axxb",
         {{1, 3, K::Regex}}},
        {"a caseless pattern",
         {{}, {}, {}, {}, {u"warn", false}, {}, false},
         u"WARN, Warn",
         {{0, 4, K::Regex}, {6, 10, K::Regex}}},
        {"lacks marks nothing", {{}, {}, {}, {u"x", false}, {}, {}, false}, u"abc", {}},
        {"marks of several criteria, ordered by start",
         {{u"a", false}, {}, {u"b", false}, {}, {u"c", true}, {}, false},
         u"abcb",
         {{0, 1, K::StartsWith}, {1, 2, K::Contains}, {2, 3, K::Regex}, {3, 4, K::Contains}}},
    };
    for (const SpanCase& c : cases) {
        SCOPED_TRACE(c.name);
        MatchSpanFinder finder(c.criteria, equality);
        EXPECT_EQ(finder.Find(c.line), c.spans);
    }
}

TEST(MatchSpans, StartsWithUnderTheCollationMarksThePieceItTook) {
    // The filter keeps "e" + U+0301 for Starts with "\u00e9": the mark covers both units.
    MatchSpanFinder finder({{u"\u00e9t", true}, {}, {}, {}, {}, {}, false},
                           std::make_shared<const LocaleEquality>("en_US"));
    EXPECT_EQ(finder.Find(u"e\u0301t\u00e9"), (std::vector<MatchSpan>{{0, 3, K::StartsWith}}));
}

TEST(MatchSpans, ALineThePatternGivesUpOnIsShownPlain) {
    // Each start is within PCRE's limit, all of them far beyond its budget for the line.
    const std::u16string hard = [] {
        std::u16string text;
        for (int i = 0; i < 20000; ++i) text += u"ab";
        return text;
    }();
    MatchSpanFinder finder({{}, {}, {u"ab", false}, {}, {u"(a|ab)*\\d", false}, {}, false});
    EXPECT_TRUE(finder.Find(hard).empty());
    // The next line is marked again.
    EXPECT_EQ(finder.Find(u"ab1"), (std::vector<MatchSpan>{{0, 3, K::Regex}, {0, 2, K::Contains}}));
}

TEST(MatchSpans, NoCriterionMarksNothing) {
    MatchSpanFinder finder({{}, {}, {}, {u"x", false}, {}, {}, false});
    EXPECT_TRUE(finder.Empty());
    EXPECT_TRUE(finder.Find(u"abc").empty());
}

}  // namespace
}  // namespace pelmark
