// The read-only result view: paints only the visible lines of its line store, with a
// gutter of the lines' numbers in their file, a caret, stream and block selection, copy, select all
// and a scroll hint. The vertical scroll bar counts lines, the horizontal one columns.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QFont>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "filter/matching/criteria.h"
#include "filter/matching/match_spans.h"
#include "filter/results/line_sink.h"
#include "filter/results/line_store.h"
#include "filter/results/result_find.h"
#include "shell/run_result_sink.h"
#include "view/selection.h"
#include "view/text_layout.h"

class QMenu;
class QPainter;
class QMimeData;

namespace pelmark {

/// How the view looks and behaves; the window sets these once at creation.
struct ResultViewSettings {
    int gutterMinDigits = 1;
    int gutterLeftOffset = 0;   ///< pixels before the line numbers
    int gutterRightOffset = 0;  ///< pixels after the line numbers
    int tabWidth = 8;
    bool altSetsBlockMode = false;  ///< Alt + mouse selection selects a block
    bool dragDropEditing = false;   ///< a selection can be dragged out of the view
    bool enhanceEndKey = false;     ///< End stops first after the last non-blank character
    bool showScrollHint = false;    ///< a hint names the lines in view while the box is dragged
};

class SelectionText;

class ResultView : public QAbstractScrollArea, public LineSink, public RunResultSink {
    Q_OBJECT
public:
    explicit ResultView(QWidget* parent = nullptr);
    /// The lines go to the discarding thread: freeing millions of them takes a while.
    ~ResultView() override;

    void ApplySettings(const ResultViewSettings& settings);
    const ResultViewSettings& Settings() const { return settings_; }

    /// The lines shown; filled through the LineSink interface.
    const LineStore& Lines() const { return *store_; }
    /// The same lines, for work on another thread (a save) that must outlive a new run.
    std::shared_ptr<const LineStore> SharedLines() const { return store_; }
    /// The memory the lines of the next run may take before they go to the store's file
    /// (LineStore's limit).
    void SetMemoryLimit(std::uint64_t bytes) { memoryLimit_ = bytes; }

    // LineSink and RunResultSink: one bulk update per run, painted once at its end. The
    // previous lines are freed on the discarding thread.
    void Begin() override;
    bool Append(std::int64_t number, std::u16string_view line) override;
    bool AppendUtf8(std::int64_t number, std::string_view line) override;
    /// Appends every line of `lines` and leaves it empty, as LineStore::TakeLinesOf does.
    void TakeLines(LineStore& lines) override { store_->TakeLinesOf(lines); }
    void Finish() override { End(); }
    /// A failed run still shows the lines it kept before the failure.
    void Abandon() noexcept override;
    /// Ends the bulk update: measures the lines and repaints once.
    void End();
    /// During a bulk update: shows the lines appended so far without measuring them all, and
    /// keeps the lines in view where they are (End still follows).
    void ShowAppended() override;
    /// The caret to the start of the text, without scrolling: the lines in view stay where
    /// the user has scrolled while a run filled the view.
    void CaretToStartInPlace();

    TextPosition Caret() const { return selection_.Caret(); }
    /// Moves the caret (clamped to the text) and scrolls it into view; without
    /// `extendSelection` no text stays selected.
    void SetCaret(TextPosition position, bool extendSelection = false);

    bool HasSelection() const { return selection_.HasSelection(); }
    /// The selection's ends in text order (both the caret without a selection).
    TextPosition SelectionStart() const { return selection_.From(); }
    TextPosition SelectionEnd() const { return selection_.To(); }
    bool IsBlockSelection() const { return selection_.IsBlock(); }
    /// The selected text, lines joined with "\n"; built in one pass.
    QString SelectedText() const;
    /// Selects every line: a range, whatever the line count.
    void SelectAll();
    /// Puts the selection on the clipboard; with nothing selected the clipboard is left alone.
    /// The clipboard keeps the selected lines; their text is built once, on a thread of its
    /// own for a large selection, and shared with the primary selection when that is the
    /// same. A selection of `CopyConfirmLimit` bytes or more is copied only when
    /// `confirmLargeCopy` agrees.
    void CopyToClipboard();
    /// Asked with the selection's size in bytes; true copies. Null: always copy.
    std::function<bool(std::uint64_t bytes)> confirmLargeCopy;
    void SetCopyConfirmLimit(std::uint64_t bytes) { copyConfirmLimit_ = bytes; }
    static constexpr std::uint64_t kCopyConfirmLimit = std::uint64_t{1} << 30;

    /// Makes `data` the desktop's primary selection, the text a middle click pastes, and
    /// takes it; null gives the selection up. Each selection the user makes (with the mouse,
    /// the keyboard or Select All) is offered here in the clipboard's lazy form; a new run
    /// takes back what is still offered, so that it never keeps an old result in memory.
    /// Tests replace it: the offscreen platform has no primary selection.
    std::function<void(QMimeData* data)> setPrimarySelection;

    void SetPopupMenu(QMenu* menu) { popupMenu_ = menu; }

    /// The criteria of the run about to start: once it begins handing out lines, what they
    /// matched in each line in view is marked, one colour for each criterion.
    void SetMatchCriteria(const FilterCriteria& criteria);
    /// The marks of `line` (a line of the store), found when it first comes into view.
    const std::vector<MatchSpan>& MarksOf(std::size_t line) const;
    /// The colour that marks what `kind` matched; readable under the text of light and
    /// dark themes alike.
    static QColor MarkColour(MatchKind kind);
    /// The hits of the find bar's text, framed in the lines in view; none without a text.
    void SetFindMarks(std::optional<LineFind> find);

    std::size_t TopLine() const;
    /// Whole lines that fit in the view.
    int LinesInView() const;
    int LineHeight() const { return lineHeight_; }
    int GutterWidth() const;
    /// The scroll hint: the first and the last line in view, counted from 1.
    QString ScrollHintText() const;
    /// The place under a point of the viewport, clamped to the text.
    TextPosition PositionAt(QPoint viewportPoint) const;
    /// Where the caret is drawn, in the viewport's coordinates, moved inside the viewport
    /// when it is scrolled out of view.
    QRect CaretRect() const;

    /// Room for the gutter, a column, the scroll bars and one whole line.
    QSize minimumSizeHint() const override;
    /// The caret's place (Qt::ImCursorRectangle), where the keyboard opens the context menu.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    /// A run has begun to replace the lines: what referred to the old ones is over.
    void LinesReplaced();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    /// The layout of `line`, made on first use and kept while the line is in view; an
    /// empty line while a run fills the store.
    std::shared_ptr<const LineLayout> Layout(std::size_t line) const;
    std::int64_t DisplayColumn(TextPosition position) const;
    void UpdateMetrics();
    /// Takes the lines appended since the last call into longestBytes_.
    void MeasureAppended();
    void UpdateScrollBars();
    void EnsureCaretVisible();
    void MoveCaret(TextPosition position, bool extend);
    void RestartBlink();
    void ShowScrollHint();
    /// The columns of `visible` that hold a control picture the font cannot draw, each
    /// followed by its control's code; those pictures become blanks in `visible`.
    std::vector<int> DrawnControls(QString& visible) const;
    /// Tints the marks of `line` behind its text, or draws their underlines over it.
    void DrawMarks(QPainter& painter, std::size_t line, const LineLayout& layout, int y,
                   bool underlines, const std::function<int(std::int64_t)>& xOf) const;
    /// Frames the find bar's hits in `line`.
    void DrawFindMarks(QPainter& painter, std::size_t line, const LineLayout& layout, int y,
                       const std::function<int(std::int64_t)>& xOf) const;
    /// Draws the controls DrawnControls found as their names in small letters.
    void DrawControlNames(QPainter& painter, const std::vector<int>& pictured, int x, int y) const;
    void OfferPrimarySelection();
    void WithdrawPrimarySelection();
    /// The text of the current selection, shared with what was offered for it before.
    std::shared_ptr<SelectionText> CurrentSelectionText();

    /// Shared with clipboard contents that still refer to an earlier result; a run then
    /// fills a fresh store instead of changing theirs.
    std::shared_ptr<LineStore> store_;
    std::uint64_t memoryLimit_ = LineStore::kDefaultMemoryLimit;
    ResultViewSettings settings_;
    bool updating_ = false;
    SelectionModel selection_;
    mutable std::unordered_map<std::size_t, std::shared_ptr<const LineLayout>> layouts_;
    std::unique_ptr<MatchSpanFinder> nextMarks_;      ///< for the run about to begin
    mutable std::unique_ptr<MatchSpanFinder> marks_;  ///< for the lines shown
    mutable std::unordered_map<std::size_t, std::vector<MatchSpan>> marksOf_;
    std::optional<LineFind> findMarks_;
    std::int64_t preferredDisplayColumn_ = 0;
    std::int64_t maxDisplayColumns_ = 0;
    std::size_t measuredLines_ = 0;  ///< lines of the store MeasureAppended has seen
    std::size_t longestBytes_ = 0;   ///< the longest of them, in bytes
    int charWidth_ = 8;
    QFont textFont_;  ///< the font, each character exactly charWidth_ wide
    int lineHeight_ = 16;
    int ascent_ = 12;
    bool controlPictures_ = false;  ///< the font draws the control pictures one column wide
    bool selecting_ = false;
    bool pendingDrag_ = false;
    QPoint pressPoint_;
    bool caretShown_ = true;
    QBasicTimer blinkTimer_;
    QMenu* popupMenu_ = nullptr;
    QPointer<QMimeData> primaryOffered_;        ///< null once given up or replaced by anyone
    std::weak_ptr<SelectionText> offeredText_;  ///< the last selection text made
    std::uint64_t copyConfirmLimit_ = kCopyConfirmLimit;
};

}  // namespace pelmark
