// The falling characters of the about window as plain values: the drops, their seeding,
// one tick of movement, and where and in which colours one drop is drawn. No Qt here; the
// window turns each DropStrokes into painted cells.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace pelmark::about {

/// The most drops the animation holds.
inline constexpr int kMaxDrops = 5000;

/// One falling column of characters.
struct TDrop {
    std::int32_t column = 0;      ///< character column; never changes
    std::int32_t row = 0;         ///< row of the head, 0 to matrixHeight + 1
    std::int32_t speed = 1;       ///< 1 to 3: the head moves on ticks that are multiples of it
    std::int32_t brightness = 0;  ///< 0 to 99, percent of full brightness
    char16_t lastChar = 0;        ///< the character the drop drew last
};

/// A number from 0 to range - 1, each equally likely (0 when range is 0 or less).
using RandomSource = std::function<int(int range)>;

/// A uniform source seeded from the system's random device.
RandomSource SystemRandom();

/// A uniform source that gives the same numbers for the same seed.
RandomSource SeededRandom(unsigned seed);

/// The animation state. One about window exists at a time, so the window keeps one of
/// these at unit level.
struct TMatrixRain {
    std::u16string matrixChars;  ///< the characters that fall
    std::array<TDrop, kMaxDrops> drops{};
    std::int32_t dropCount = 0;   ///< drops in use, at most kMaxDrops
    std::int32_t frameCount = 0;  ///< ticks since the animation started
    RandomSource random = SystemRandom();
};

/// dropCount := 0, then AddDrop 2 * matrixWidth times (none when matrixWidth <= 0), so
/// each column holds the drops k and k + matrixWidth.
void SeedDrops(TMatrixRain& rain, int matrixWidth, int matrixHeight);

/// Adds the drop at index dropCount in column dropCount mod matrixWidth, with a random
/// row (0 to matrixHeight - 1), speed (1 to 3) and brightness (0 to 99). Does nothing once
/// kMaxDrops drops exist or when there are no columns.
void AddDrop(TMatrixRain& rain, int matrixWidth, int matrixHeight);

/// One tick: each drop, in index order, is drawn with a character of matrixChars picked at
/// random; then, when frameCount is a multiple of its speed, its head moves down a row,
/// and a head past matrixHeight + 1 starts again in row 0 with a new speed and brightness.
/// frameCount grows by one at the end.
void MatrixTick(TMatrixRain& rain, int matrixHeight,
                const std::function<void(TDrop& drop, char16_t c)>& drawDrop);

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

/// Green with a little red and blue: level = brightness * 255 / 100, red = level * 150 /
/// 255, green = level, blue = level * 100 / 255 (integer divisions).
Rgb HeadColour(int brightness);
/// The head colour's rule applied to a third of the level.
Rgb TrailColour(int brightness);

/// The row whose cell a drop in `row` erases: 40 rows above, wrapped by matrixHeight + 1.
int EraseRow(int row, int matrixHeight);

/// The cells one drop draws in one tick, in pixels, in the order they are drawn.
struct DropStrokes {
    int eraseX = 0, eraseY = 0, cellWidth = 0, cellHeight = 0;  ///< filled black
    bool hasTrail = false;  ///< a trail character sits one row above the head
    int trailX = 0, trailY = 0;
    Rgb trailColour;
    int headX = 0, headY = 0;
    Rgb headColour;
    char16_t character = 0;  ///< drawn as trail and as head
};

/// DrawDrop's plan for `drop` with character `c`; sets drop.lastChar to c.
DropStrokes PlanDrawDrop(TDrop& drop, char16_t c, int charWidth, int charHeight, int matrixHeight);

}  // namespace pelmark::about
