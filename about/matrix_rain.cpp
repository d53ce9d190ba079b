/*
 * Moves the drops of a TMatrixRain and works out, without painting, which cells each one touches.
 * SeedDrops fills the array through AddDrop; MatrixTick then hands each drop to the caller's
 * drawDrop and moves it afterwards. Inside that callback PlanDrawDrop can turn the drop into pixel
 * positions and colours.
 */
#include "about/matrix_rain.h"

#include <memory>
#include <random>

namespace pelmark::about {

RandomSource SeededRandom(unsigned seed) {
    // The engine is shared, so copies of the returned function continue one sequence and do not
    // each repeat it.
    auto engine = std::make_shared<std::mt19937>(seed);
    return [engine](int range) {
        if (range <= 0) return 0;
        return std::uniform_int_distribution<int>(0, range - 1)(*engine);
    };
}

RandomSource SystemRandom() { return SeededRandom(std::random_device{}()); }

void SeedDrops(TMatrixRain& rain, int matrixWidth, int matrixHeight) {
    rain.dropCount = 0;
    for (int i = 0; i < 2 * matrixWidth; ++i) AddDrop(rain, matrixWidth, matrixHeight);
}

void AddDrop(TMatrixRain& rain, int matrixWidth, int matrixHeight) {
    // The first test keeps the index inside drops, the second avoids a modulo by zero below.
    if (rain.dropCount >= kMaxDrops || matrixWidth <= 0) return;
    TDrop& drop = rain.drops[rain.dropCount];
    drop.column = rain.dropCount % matrixWidth;
    drop.row = rain.random(matrixHeight);
    drop.speed = rain.random(3) + 1;
    drop.brightness = rain.random(100);
    ++rain.dropCount;
}

void MatrixTick(TMatrixRain& rain, int matrixHeight,
                const std::function<void(TDrop& drop, char16_t c)>& drawDrop) {
    const int charCount = static_cast<int>(rain.matrixChars.size());
    for (int i = 0; i < rain.dropCount; ++i) {
        TDrop& drop = rain.drops[i];
        const char16_t c = charCount > 0 ? rain.matrixChars[rain.random(charCount)] : u' ';
        drawDrop(drop, c);
        // Speed 1 is the fastest: speed 3 moves only on frames 0, 3, 6 and so on, and between
        // moves the drop is redrawn in place.
        if (drop.speed > 0 && rain.frameCount % drop.speed == 0) {
            ++drop.row;
            if (drop.row > matrixHeight + 1) {
                drop.row = 0;
                drop.speed = rain.random(3) + 1;
                drop.brightness = rain.random(100);
            }
        }
    }
    ++rain.frameCount;
}

namespace {

Rgb ColourOfLevel(int level) { return {level * 150 / 255, level, level * 100 / 255}; }

// Brightness 99 gives 25245 / 100 = 252, so the head is {148, 252, 98}; the trail's level 84 gives
// {49, 84, 32}.
int Level(int brightness) { return brightness * 255 / 100; }

}  // namespace

Rgb HeadColour(int brightness) { return ColourOfLevel(Level(brightness)); }

Rgb TrailColour(int brightness) { return ColourOfLevel(Level(brightness) / 3); }

int EraseRow(int row, int matrixHeight) {
    int e = row - 40;
    if (matrixHeight + 1 <= 0) return e;  // no rows to wrap into
    while (e < 0) e += matrixHeight + 1;
    return e;
}

DropStrokes PlanDrawDrop(TDrop& drop, char16_t c, int charWidth, int charHeight, int matrixHeight) {
    drop.lastChar = c;
    DropStrokes strokes;
    const int x = drop.column * charWidth;
    strokes.cellWidth = charWidth;
    strokes.cellHeight = charHeight;
    strokes.eraseX = x;
    strokes.eraseY = EraseRow(drop.row, matrixHeight) * charHeight;
    strokes.hasTrail = drop.row > 0;
    strokes.trailX = x;
    // Negative in row 0, where hasTrail is false.
    strokes.trailY = (drop.row - 1) * charHeight;
    strokes.trailColour = TrailColour(drop.brightness);
    strokes.headX = x;
    strokes.headY = drop.row * charHeight;
    strokes.headColour = HeadColour(drop.brightness);
    strokes.character = c;
    return strokes;
}

}  // namespace pelmark::about
