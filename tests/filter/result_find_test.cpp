// Find in a result: the hits in a line under either case rule, and the next and previous
// hit from a place, wrapping round the ends, found a slice at a time.
#include "filter/results/result_find.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmark {
namespace {

using Hits = std::vector<std::pair<std::size_t, std::size_t>>;

TEST(LineFind, HitsUnderEitherCaseRuleInUnits) {
    EXPECT_EQ(LineFind(u"ab", false).HitsIn("AB ab aB"), (Hits{{0, 2}, {3, 5}, {6, 8}}));
    EXPECT_EQ(LineFind(u"ab", true).HitsIn("AB ab aB"), (Hits{{3, 5}}));
    EXPECT_EQ(LineFind(u"aa", true).HitsIn("aaaaa"), (Hits{{0, 2}, {2, 4}}));
    // Units, not bytes: é is one unit, the emoji two.
    EXPECT_EQ(LineFind(u"x", true).HitsIn("\xC3\xA9x\xF0\x9F\x98\x80x"), (Hits{{1, 2}, {4, 5}}));
    // Only A..Z fold.
    EXPECT_TRUE(LineFind(u"\u00e9", false).HitsIn("\xC3\x89").empty());
    EXPECT_TRUE(LineFind(u"", false).HitsIn("abc").empty());
}

struct FindCase {
    const char* name;
    std::size_t line, unit;
    bool forward;
    std::optional<FindHit> hit;
    bool wrapped;
};

TEST(ResultFind, NextAndPreviousWrapRoundTheEnds) {
    LineStore store;
    for (const char* line : {"x err", "none", "err err", "none", "last"}) store.AppendWtf8(line);
    const std::vector<FindCase> cases = {
        {"next from the start", 0, 0, true, FindHit{0, 2, 5}, false},
        {"next after a hit in the same line", 2, 1, true, FindHit{2, 4, 7}, false},
        {"next from below the last hit wraps", 3, 0, true, FindHit{0, 2, 5}, true},
        {"previous in the same line", 2, 4, false, FindHit{2, 0, 3}, false},
        {"previous from the first hit wraps to the last", 0, 2, false, FindHit{2, 4, 7}, true},
        {"next from a line without hits", 1, 0, true, FindHit{2, 0, 3}, false},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResultFind find(store, LineFind(u"ERR", false), c.line, c.unit, c.forward);
        EXPECT_EQ(find.Step(100), c.hit);
        EXPECT_TRUE(find.Done());
        EXPECT_EQ(find.Wrapped(), c.wrapped);
    }
}

TEST(ResultFind, GoesASliceAtATimeAndEndsWhenNothingIsFound) {
    LineStore store;
    for (int i = 0; i < 1000; ++i) store.AppendWtf8(i == 10 ? "here" : "line");
    // The only hit, before the start: found after the wrap, in slices of 100 lines.
    ResultFind find(store, LineFind(u"here", true), 500, 0, true);
    int slices = 0;
    std::optional<FindHit> hit;
    while (!find.Done()) {
        hit = find.Step(100);
        ++slices;
    }
    EXPECT_EQ(hit, (FindHit{10, 0, 4}));
    EXPECT_EQ(slices, 6);
    EXPECT_TRUE(find.Wrapped());

    ResultFind nothing(store, LineFind(u"absent", true), 3, 0, false);
    EXPECT_FALSE(nothing.Step(1000));
    EXPECT_FALSE(nothing.Done());  // the start line comes back last
    EXPECT_FALSE(nothing.Step(1000));
    EXPECT_TRUE(nothing.Done());
}

}  // namespace
}  // namespace pelmark
