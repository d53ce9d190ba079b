// The caret and the selection of the result view, without Qt: a stream selection runs
// from one place to another in text order; a block selection covers the same display
// columns on every line between its two ends.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>

#include "view/text_layout.h"

namespace pelmark {

/// A place in the text: a line (from 0) and a UTF-16 offset in it (0 to its length).
struct TextPosition {
    std::size_t line = 0;
    std::int64_t column = 0;
    friend bool operator==(const TextPosition&, const TextPosition&) = default;
    friend auto operator<=>(const TextPosition&, const TextPosition&) = default;
};

/// Display columns [start, end); nothing when end <= start.
struct ColumnSpan {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool Empty() const { return end <= start; }
    friend bool operator==(const ColumnSpan&, const ColumnSpan&) = default;
};

class SelectionModel {
public:
    TextPosition Caret() const { return caret_; }
    TextPosition Anchor() const { return anchor_; }
    TextPosition From() const { return std::min(anchor_, caret_); }
    TextPosition To() const { return std::max(anchor_, caret_); }
    bool HasSelection() const { return anchor_ != caret_; }
    bool IsBlock() const { return block_; }

    /// Moves the caret; without `extend` the anchor follows and the selection is a stream
    /// again.
    void MoveCaret(TextPosition position, bool extend) {
        caret_ = position;
        if (!extend) {
            anchor_ = caret_;
            block_ = false;
        }
    }
    void SetBlock(bool block) { block_ = block; }
    /// A stream selection from the start of the text to `end`.
    void SelectAll(TextPosition end) {
        anchor_ = {};
        caret_ = end;
        block_ = false;
    }
    void Reset() { *this = SelectionModel(); }

    /// Whether `at` lies in a stream selection (its end excluded).
    bool Contains(TextPosition at) const { return !block_ && From() <= at && at < To(); }

    /// The columns a block selection covers, from the layouts of the anchor's and the
    /// caret's lines.
    ColumnSpan BlockColumns(const LineLayout& anchorLine, const LineLayout& caretLine) const {
        const std::int64_t a = anchorLine.DisplayColumn(anchor_.column);
        const std::int64_t b = caretLine.DisplayColumn(caret_.column);
        return {std::min(a, b), std::max(a, b)};
    }

    /// The columns selected on `line`, whose layout is `layout`; `block` is BlockColumns()
    /// for a block selection. A stream selection that goes on past the line's end covers
    /// one column after its last character, so that the break shows as selected.
    ColumnSpan SpanOn(std::size_t line, const LineLayout& layout, ColumnSpan block) const {
        if (!HasSelection() || line < From().line || line > To().line) return {};
        if (block_) return block;
        const std::int64_t start = line == From().line ? layout.DisplayColumn(From().column) : 0;
        const std::int64_t end =
            line == To().line ? layout.DisplayColumn(To().column) : layout.Width() + 1;
        return {start, end};
    }

private:
    TextPosition caret_;
    TextPosition anchor_;
    bool block_ = false;
};

}  // namespace pelmark
