// The falling characters' rules on plain drop state.
#include "about/matrix_rain.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <vector>

namespace pelmark::about {
namespace {

/// A random source that answers from a script (and records the ranges asked for).
struct ScriptedRandom {
    std::deque<int> answers;
    std::vector<int> ranges;
    RandomSource Source() {
        return [this](int range) {
            ranges.push_back(range);
            if (answers.empty()) return 0;
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        };
    }
};

TEST(MatrixRainTest, SeedingPutsTwoDropsInEveryColumnWithValuesInRange) {
    TMatrixRain rain;
    rain.random = SeededRandom(7);
    SeedDrops(rain, 55, 31);
    ASSERT_EQ(rain.dropCount, 110);
    std::map<int, std::vector<int>> byColumn;
    for (int i = 0; i < rain.dropCount; ++i) {
        const TDrop& drop = rain.drops[i];
        byColumn[drop.column].push_back(i);
        EXPECT_GE(drop.row, 0);
        EXPECT_LT(drop.row, 31);
        EXPECT_GE(drop.speed, 1);
        EXPECT_LE(drop.speed, 3);
        EXPECT_GE(drop.brightness, 0);
        EXPECT_LE(drop.brightness, 99);
    }
    ASSERT_EQ(byColumn.size(), 55u);
    for (const auto& [column, indexes] : byColumn)
        EXPECT_EQ(indexes, (std::vector<int>{column, column + 55})) << "column " << column;

    // Seeding again starts from scratch; no columns means no drops.
    SeedDrops(rain, 3, 31);
    EXPECT_EQ(rain.dropCount, 6);
    SeedDrops(rain, 0, 31);
    EXPECT_EQ(rain.dropCount, 0);
}

TEST(MatrixRainTest, NoMoreThanFiveThousandDrops) {
    TMatrixRain rain;
    SeedDrops(rain, 4000, 10);
    EXPECT_EQ(rain.dropCount, kMaxDrops);
    EXPECT_EQ(rain.drops[kMaxDrops - 1].column, (kMaxDrops - 1) % 4000);
    AddDrop(rain, 4000, 10);
    EXPECT_EQ(rain.dropCount, kMaxDrops);
}

TEST(MatrixRainTest, DropsMoveOnTicksThatAreMultiplesOfTheirSpeedAndAlwaysDraw) {
    TMatrixRain rain;
    rain.matrixChars = u"qel";
    rain.dropCount = 3;
    for (int i = 0; i < 3; ++i) rain.drops[i] = TDrop{i, 0, i + 1, 50, 0};
    std::vector<std::vector<int>> rowsDrawn(3);
    for (int tick = 0; tick < 7; ++tick)
        MatrixTick(rain, 31,
                   [&](TDrop& drop, char16_t) { rowsDrawn[drop.column].push_back(drop.row); });
    // Speed 1 moves every tick, speed 2 on ticks 0, 2, 4, 6, speed 3 on ticks 0, 3, 6; the
    // first tick moves every drop, and a drop that stays still still draws.
    EXPECT_EQ(rowsDrawn[0], (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(rowsDrawn[1], (std::vector<int>{0, 1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(rowsDrawn[2], (std::vector<int>{0, 1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(rain.drops[2].row, 3);
    EXPECT_EQ(rain.frameCount, 7);
}

TEST(MatrixRainTest, ADropPastTheLastRowStartsAgainAtTheTopOfItsColumn) {
    ScriptedRandom random;
    TMatrixRain rain;
    rain.random = random.Source();
    rain.matrixChars = u"qel";
    rain.dropCount = 2;
    rain.drops[0] = TDrop{4, 32, 1, 70, 0};  // at matrixHeight + 1: the next move restarts it
    rain.drops[1] = TDrop{9, 31, 1, 70, 0};  // at matrixHeight: moves to matrixHeight + 1
    // The first drop's character, its new speed and brightness; the second's character.
    random.answers = {0, 2, 41, 1};
    std::u16string drawn;
    MatrixTick(rain, 31, [&](TDrop&, char16_t c) { drawn += c; });
    EXPECT_EQ(drawn, u"qe");
    EXPECT_EQ(random.ranges, (std::vector<int>{3, 3, 100, 3}));
    EXPECT_EQ(rain.drops[0].row, 0);
    EXPECT_EQ(rain.drops[0].column, 4);
    EXPECT_EQ(rain.drops[0].speed, 3);
    EXPECT_EQ(rain.drops[0].brightness, 41);
    EXPECT_EQ(rain.drops[1].row, 32);
    EXPECT_EQ(rain.drops[1].speed, 1);
    EXPECT_EQ(rain.drops[1].brightness, 70);
}

TEST(MatrixRainTest, EraseRowLiesFortyRowsUpWrappedByTheMatrixHeightPlusOne) {
    struct Case {
        int row, matrixHeight, erased;
    };
    const Case cases[] = {
        {0, 33, 28}, {5, 33, 33}, {6, 33, 0}, {20, 33, 14}, {34, 33, 28},
        {40, 33, 0}, {41, 33, 1}, {0, 5, 2},  {3, 5, 5},    {0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EraseRow(c.row, c.matrixHeight), c.erased)
            << "row " << c.row << " height " << c.matrixHeight;
}

TEST(MatrixRainTest, HeadAndTrailColours) {
    struct Case {
        int brightness;
        Rgb head, trail;
    };
    const Case cases[] = {
        {99, {148, 252, 98}, {49, 84, 32}},
        {0, {0, 0, 0}, {0, 0, 0}},
        {50, {74, 127, 49}, {24, 42, 16}},
        {1, {1, 2, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HeadColour(c.brightness), c.head) << c.brightness;
        EXPECT_EQ(TrailColour(c.brightness), c.trail) << c.brightness;
    }
}

TEST(MatrixRainTest, DrawDropPlanErasesDrawsTrailAboveAndHead) {
    TDrop drop{3, 7, 1, 99, 0};
    DropStrokes strokes = PlanDrawDrop(drop, u'e', 8, 12, 33);
    EXPECT_EQ(drop.lastChar, u'e');
    EXPECT_EQ(strokes.character, u'e');
    EXPECT_EQ(strokes.eraseX, 24);
    EXPECT_EQ(strokes.eraseY, 1 * 12);  // 7 - 40 + 34
    EXPECT_EQ(strokes.cellWidth, 8);
    EXPECT_EQ(strokes.cellHeight, 12);
    EXPECT_TRUE(strokes.hasTrail);
    EXPECT_EQ(strokes.trailX, 24);
    EXPECT_EQ(strokes.trailY, 6 * 12);
    EXPECT_EQ(strokes.trailColour, (Rgb{49, 84, 32}));
    EXPECT_EQ(strokes.headX, 24);
    EXPECT_EQ(strokes.headY, 7 * 12);
    EXPECT_EQ(strokes.headColour, (Rgb{148, 252, 98}));

    TDrop top{0, 0, 1, 0, 0};
    strokes = PlanDrawDrop(top, u'q', 8, 12, 33);
    EXPECT_FALSE(strokes.hasTrail);
    EXPECT_EQ(strokes.eraseY, 28 * 12);
    EXPECT_EQ(strokes.headY, 0);
    EXPECT_EQ(strokes.headColour, (Rgb{0, 0, 0}));  // brightness 0 draws black
}

TEST(MatrixRainTest, CharactersComeFromTheSetAboutEquallyOften) {
    TMatrixRain rain;
    rain.random = SeededRandom(12345);
    rain.matrixChars = u"qel";
    SeedDrops(rain, 50, 31);
    std::map<char16_t, int> counts;
    for (int tick = 0; tick < 300; ++tick)
        MatrixTick(rain, 31, [&](TDrop& drop, char16_t c) {
            ++counts[c];
            drop.lastChar = c;
        });
    ASSERT_EQ(counts.size(), 3u);
    const int total = 300 * 100;
    for (const char16_t c : std::u16string(u"qel")) {
        EXPECT_NEAR(counts[c], total / 3, total / 30) << char(c);
    }
}

}  // namespace
}  // namespace pelmark::about
