// The geometry of one line of the result view, without Qt: UTF-16 offsets ("units"),
// display columns (a tab advances to the next multiple of the tab width; a surrogate pair
// is one column) and the text of a window of columns. The line stays in WTF-8 as the line
// store holds it; nothing here converts the whole line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelmark {

class LineLayout {
public:
    /// Scans the line once to place checkpoints; every query after that walks at most one
    /// checkpoint stride, whatever the length of the line. `wtf8` must outlive the layout.
    LineLayout(std::string_view wtf8, int tabWidth);

    std::int64_t Length() const { return length_; }  ///< UTF-16 units
    std::int64_t Width() const { return width_; }    ///< display columns

    /// The display column before unit offset `unit` (clamped to the line). An offset
    /// between the halves of a pair counts the pair.
    std::int64_t DisplayColumn(std::int64_t unit) const;
    /// The unit offset whose display column is nearest `display`: inside a tab the nearer
    /// of its two edges, never between the halves of a pair; Length() past the end.
    std::int64_t UnitAtDisplay(std::int64_t display) const;
    /// The character boundary before / after `unit` (a pair is stepped over as one).
    std::int64_t PreviousBoundary(std::int64_t unit) const;
    std::int64_t NextBoundary(std::int64_t unit) const;
    /// The offset after the last character that is neither a space nor a tab.
    std::int64_t LastNonBlank() const;

    /// The byte offset in the WTF-8 text of the character boundary at or before `unit`.
    std::size_t ByteAt(std::int64_t unit) const;
    /// The UTF-16 text between two unit offsets (clamped, whole characters).
    std::u16string Units(std::int64_t from, std::int64_t to) const;
    /// What shows in the display columns [first, first + count): tabs as spaces, the other
    /// control characters of ASCII as their pictures (ControlPicture), one column each; starts
    /// exactly at column `first`, or at 0 when `first` is negative (empty when the line
    /// ends before it).
    std::u16string Visible(std::int64_t first, std::int64_t count) const;

    /// Checkpoints are placed about this many bytes apart.
    static constexpr std::size_t kStride = 4096;

private:
    struct Point {
        std::size_t byte = 0;
        std::int64_t unit = 0;
        std::int64_t display = 0;
    };
    /// The last checkpoint whose `key` is at or before `value`.
    template <typename Key>
    const Point& Before(std::int64_t value, Key key) const;
    /// Steps over the character at `at`.
    void Step(Point& at) const;

    std::string_view text_;
    int tabWidth_;
    std::int64_t length_ = 0;
    std::int64_t width_ = 0;
    std::vector<Point> points_;
};

/// The visible stand-in for an ASCII control character (0x00 to 0x1F, 0x7F): its Unicode
/// control picture, U+2400 to U+241F and U+2421 ("\u2400" for NUL, "\u241B" for ESC).
char16_t ControlPicture(unsigned char control);

/// Display columns of a WTF-8 line (the whole line, one pass).
std::int64_t DisplayWidth(std::string_view wtf8, int tabWidth);

}  // namespace pelmark
