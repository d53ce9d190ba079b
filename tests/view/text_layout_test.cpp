// The line layout against a plain reference that walks the UTF-16 text from its start,
// on short table cases and on long random lines that cross many checkpoints; and the
// selection model's spans.
#include "view/text_layout.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/utf.h"
#include "view/selection.h"

namespace pelmark {
namespace {

bool IsPairEnd(std::u16string_view text, std::size_t i) {
    return i > 0 && text[i] >= 0xDC00 && text[i] <= 0xDFFF && text[i - 1] >= 0xD800 &&
           text[i - 1] <= 0xDBFF;
}

// The reference: one walk from the start of the line for every question.
std::int64_t RefDisplay(std::u16string_view text, std::int64_t column, int tab) {
    std::int64_t display = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(column, text.size()); ++i) {
        if (text[i] == u'\t') {
            display = (display / tab + 1) * tab;
        } else if (!IsPairEnd(text, i)) {
            ++display;
        }
    }
    return display;
}

std::int64_t RefUnitAt(std::u16string_view text, std::int64_t wanted, int tab) {
    std::int64_t display = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::int64_t next = display;
        if (text[i] == u'\t') {
            next = (display / tab + 1) * tab;
        } else if (!IsPairEnd(text, i)) {
            next = display + 1;
        } else {
            continue;
        }
        if (wanted < next) {
            const bool nearerEnd = next - display > 1 && (wanted - display) * 2 >= next - display;
            std::size_t at = nearerEnd ? i + 1 : i;
            if (at < text.size() && IsPairEnd(text, at)) ++at;
            return static_cast<std::int64_t>(at);
        }
        display = next;
    }
    return static_cast<std::int64_t>(text.size());
}

// One entry per display column: a tab's columns are spaces, a pair stays together, another
// control character shows as its picture.
std::vector<std::u16string> RefCells(std::u16string_view text, int tab) {
    std::vector<std::u16string> cells;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] < 0x20 && text[i] != u'\t') {
            cells.push_back(std::u16string(1, static_cast<char16_t>(0x2400 + text[i])));
        } else if (text[i] == 0x7F) {
            cells.push_back(u"\u2421");
        } else if (text[i] == u'\t') {
            const std::int64_t next = (static_cast<std::int64_t>(cells.size()) / tab + 1) * tab;
            while (static_cast<std::int64_t>(cells.size()) < next) cells.push_back(u" ");
        } else if (IsPairEnd(text, i)) {
            cells.back() += text[i];
        } else {
            cells.push_back(std::u16string(1, text[i]));
        }
    }
    return cells;
}

std::u16string RefVisible(const std::vector<std::u16string>& cells, std::int64_t first,
                          std::int64_t count) {
    std::u16string shown;
    for (std::int64_t c = first; c < first + count && c < static_cast<std::int64_t>(cells.size());
         ++c)
        shown += cells[static_cast<std::size_t>(c)];
    return shown;
}

std::string Wtf8(std::u16string_view text) {
    std::string bytes;
    AppendUtf16AsWtf8(bytes, text);
    return bytes;
}

void ExpectLikeReference(std::u16string_view text, int tab, std::mt19937& random) {
    const std::string bytes = Wtf8(text);
    const LineLayout layout(bytes, tab);
    const auto length = static_cast<std::int64_t>(text.size());
    ASSERT_EQ(layout.Length(), length);
    ASSERT_EQ(layout.Width(), RefDisplay(text, length, tab));
    ASSERT_EQ(DisplayWidth(bytes, tab), layout.Width());
    std::int64_t lastNonBlank = length;
    while (lastNonBlank > 0 && (text[lastNonBlank - 1] == u' ' || text[lastNonBlank - 1] == u'\t'))
        --lastNonBlank;
    EXPECT_EQ(layout.LastNonBlank(), lastNonBlank);

    const std::vector<std::u16string> cells = RefCells(text, tab);
    std::uniform_int_distribution<std::int64_t> unit(0, length + 2);
    std::uniform_int_distribution<std::int64_t> display(-1, layout.Width() + 3);
    const int probes = length < 64 ? static_cast<int>(length) + 3 : 300;
    for (int k = 0; k < probes; ++k) {
        const std::int64_t u = length < 64 ? k - 1 : unit(random);
        const std::int64_t d = length < 64 ? k - 1 : display(random);
        ASSERT_EQ(layout.DisplayColumn(u), RefDisplay(text, std::max<std::int64_t>(u, 0), tab))
            << "unit " << u;
        ASSERT_EQ(layout.UnitAtDisplay(d), RefUnitAt(text, d, tab)) << "display " << d;
        ASSERT_EQ(layout.Visible(d, 7),
                  RefVisible(cells, std::max<std::int64_t>(d, 0), 7 + std::min<std::int64_t>(d, 0)))
            << "visible from " << d;
        const std::int64_t to = std::min(length, std::max<std::int64_t>(u, 0) + 9);
        if (u >= 0 && u <= length && !IsPairEnd(text, u) &&
            (to == length || !IsPairEnd(text, to))) {
            ASSERT_EQ(layout.Units(u, to), text.substr(u, to - u)) << "units from " << u;
        }
    }
}

TEST(LineLayout, TabsPairsAndLoneSurrogatesInShortLines) {
    std::mt19937 random(1);
    const std::u16string cases[] = {
        u"",
        u"abc",
        u"\tx",
        u"ab\tc\t\td",
        u"\U0001F600\tz",  // a pair is one column
        u"a\U0001F600\U0001F600b",
        u"x\xD800y\xDC00z",  // lone surrogates are one column each
        u"  \t  ",
        u"end  \t",
        std::u16string(u"nul\0esc\x1b[bel\x07del\x7f", 15),  // one column each, drawn
    };
    for (int tab : {1, 4, 8}) {
        for (const auto& text : cases) {
            SCOPED_TRACE(Wtf8(text) + " tab " + std::to_string(tab));
            ExpectLikeReference(text, tab, random);
        }
    }
}

TEST(LineLayout, LongRandomLinesAcrossCheckpoints) {
    std::mt19937 random(7);
    const std::u16string alphabet[] = {
        u"a",          u"\t",     u" ",      u"\u00E9", u"\u4E2D",
        u"\U0001F600", u"\xD800", u"\xDFFF", u"\x1b",   std::u16string(1, u'\0')};
    for (int round = 0; round < 6; ++round) {
        std::u16string text;
        const std::size_t size = 3 * LineLayout::kStride + round * 1013;
        while (text.size() < size) {
            const auto& piece = alphabet[random() % std::size(alphabet)];
            // Keep lone surrogates from pairing up with their neighbours.
            if (piece.size() == 1 && piece[0] >= 0xD800 && piece[0] <= 0xDFFF) {
                text += u'x';
            }
            text += piece;
            if (piece.size() == 1 && piece[0] >= 0xD800 && piece[0] <= 0xDFFF) text += u'x';
        }
        ExpectLikeReference(text, round % 2 ? 8 : 3, random);
    }
}

TEST(LineLayout, ControlCharactersShowAsTheirPicturesAndCopyAsThemselves) {
    const std::u16string text(u"a\0b\x1b[1m\x07\x7f\tz", 11);
    const std::string bytes = Wtf8(text);
    const LineLayout layout(bytes, 4);
    EXPECT_EQ(layout.Width(), 13);  // a tab to column 12, then z
    EXPECT_EQ(layout.Visible(0, 20), u"a\u2400b\u241B[1m\u2407\u2421   z");
    EXPECT_EQ(layout.DisplayColumn(3), 3);  // after a, NUL, b
    EXPECT_EQ(layout.Units(0, layout.Length()), text);
}

TEST(LineLayout, StepsOverPairsAsOneCharacter) {
    const std::string bytes = Wtf8(u"a\U0001F600b");
    const LineLayout layout(bytes, 8);
    EXPECT_EQ(layout.NextBoundary(0), 1);
    EXPECT_EQ(layout.NextBoundary(1), 3);
    EXPECT_EQ(layout.NextBoundary(3), 4);
    EXPECT_EQ(layout.NextBoundary(4), 4);
    EXPECT_EQ(layout.PreviousBoundary(4), 3);
    EXPECT_EQ(layout.PreviousBoundary(3), 1);
    EXPECT_EQ(layout.PreviousBoundary(1), 0);
    EXPECT_EQ(layout.PreviousBoundary(0), 0);
    EXPECT_EQ(layout.ByteAt(3), 5u);
}

TEST(LineLayout, OffsetsPastTwoToTheThirtyOneStayExact) {
    // A line of 2^31 columns of text would take gigabytes; wide tab stops reach that far
    // with a few bytes: 128 tabs of width 2^24 end at column 2^31.
    const std::string line = std::string(128, '\t') + "xyz";
    const LineLayout layout(line, 1 << 24);
    const std::int64_t tabEnd = std::int64_t{1} << 31;
    EXPECT_EQ(layout.Width(), tabEnd + 3);
    EXPECT_EQ(layout.DisplayColumn(layout.Length()), tabEnd + 3);
    EXPECT_EQ(layout.UnitAtDisplay(tabEnd + 1), layout.Length() - 2);
    EXPECT_EQ(layout.Visible(tabEnd - 2, 4), u"  xy");
    EXPECT_EQ(layout.LastNonBlank(), layout.Length());
}

TEST(SelectionModel, StreamAndBlockSpans) {
    const std::string shortLine = "ab\tc";  // columns: a0 b1 tab2-7 c8
    const std::string longLine = "abcdefghijk";
    const LineLayout first(shortLine, 8);
    const LineLayout other(longLine, 8);

    SelectionModel stream;
    stream.MoveCaret({0, 1}, false);
    stream.MoveCaret({2, 3}, true);
    EXPECT_TRUE(stream.HasSelection());
    EXPECT_EQ(stream.SpanOn(0, first, {}), (ColumnSpan{1, 9 + 1}));  // the break shows
    EXPECT_EQ(stream.SpanOn(1, other, {}), (ColumnSpan{0, 12}));
    EXPECT_EQ(stream.SpanOn(2, other, {}), (ColumnSpan{0, 3}));
    EXPECT_TRUE(stream.SpanOn(3, other, {}).Empty());
    EXPECT_TRUE(stream.Contains({1, 0}));
    EXPECT_TRUE(stream.Contains({0, 1}));
    EXPECT_FALSE(stream.Contains({2, 3}));  // the end is outside

    SelectionModel block;
    block.MoveCaret({0, 3}, false);  // after the tab: column 8
    block.MoveCaret({2, 2}, true);
    block.SetBlock(true);
    const ColumnSpan columns = block.BlockColumns(first, other);
    EXPECT_EQ(columns, (ColumnSpan{2, 8}));
    EXPECT_EQ(block.SpanOn(1, other, columns), columns);
    EXPECT_FALSE(block.Contains({1, 4}));  // a block is never dragged

    block.MoveCaret({1, 1}, false);
    EXPECT_FALSE(block.HasSelection());
    EXPECT_FALSE(block.IsBlock());
    block.SelectAll({4, 2});
    EXPECT_EQ(block.From(), (TextPosition{0, 0}));
    EXPECT_EQ(block.To(), (TextPosition{4, 2}));
}

}  // namespace
}  // namespace pelmark
