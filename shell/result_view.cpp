#include "shell/result_view.h"

#include <sys/mman.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QToolTip>
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/utf.h"
#include "shell/discard_later.h"
#include "shell/selection_text.h"

namespace pelmark {
namespace {

// Beyond this much text the widest line is estimated from byte lengths instead of measured,
// so that the end of a run stays cheap; the range still grows as wider lines are painted.
constexpr std::uint64_t kExactWidthLimit = 64ull << 20;

// Layouts kept for lines in view; more than this and the cache starts afresh.
constexpr std::size_t kLayoutCacheLines = 512;

// Longer lines are not searched for marks on each repaint: they are shown plain.
constexpr std::size_t kLongestMarkedLine = std::size_t{1} << 20;

// Scroll bars count in int; columns beyond that are reached with the caret only.
int ToScrollValue(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<int>::max()));
}

int DigitCount(std::size_t value) {
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// A buffer of hundreds of megabytes is filled far faster in large pages: ask for them.
void PreferLargePages(void* buffer, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kLargePage = 2u << 20;
    const auto start =
        (reinterpret_cast<std::uintptr_t>(buffer) + kLargePage - 1) & ~(kLargePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(buffer) + bytes) & ~(kLargePage - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)bytes;
#endif
}

struct Selection {
    SelectionModel model;
    int tabWidth = 8;
};

QString ToQString(const std::u16string& text) { return QString::fromStdU16String(text); }

// The selected text, lines joined with "\n", decoded straight into one buffer.
QString BuildSelectedText(const LineStore& store, const Selection& selection) {
    const SelectionModel& model = selection.model;
    const TextPosition from = model.From();
    const TextPosition to = model.To();
    auto layout = [&](std::size_t line) {
        return LineLayout(store.LineBytes(line), selection.tabWidth);
    };
    if (model.IsBlock()) {
        const ColumnSpan columns =
            model.BlockColumns(layout(model.Anchor().line), layout(model.Caret().line));
        QString out;
        for (std::size_t line = from.line; line <= to.line; ++line) {
            const LineLayout text = layout(line);
            const std::int64_t start = text.UnitAtDisplay(columns.start);
            const std::int64_t end = text.UnitAtDisplay(columns.end);
            if (line > from.line) out.append(QChar(u'\n'));
            out.append(ToQString(text.Units(start, end)));
        }
        return out;
    }
    if (from.line == to.line) return ToQString(layout(from.line).Units(from.column, to.column));
    // One buffer for the whole span: a line never has more UTF-16 units than WTF-8 bytes.
    std::uint64_t bytes = 0;
    if (from.line == 0 && to.line + 1 == store.Count()) {
        bytes = store.TextBytes();
    } else {
        for (std::size_t line = from.line; line <= to.line; ++line) {
            bytes += store.LineBytes(line).size();
        }
    }
    const std::uint64_t room = bytes + (to.line - from.line);
    if (room > static_cast<std::uint64_t>(std::numeric_limits<qsizetype>::max() / 2)) {
        throw std::bad_alloc();
    }
    QString out(static_cast<qsizetype>(room), Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(out.data());
    PreferLargePages(begin, static_cast<std::size_t>(room) * sizeof(char16_t));
    char16_t* at = begin;
    const std::string_view first = store.LineBytes(from.line);
    at = DecodeWtf8(first.substr(layout(from.line).ByteAt(from.column)), at);
    for (std::size_t line = from.line + 1; line < to.line; ++line) {
        *at++ = u'\n';
        at = DecodeWtf8(store.LineBytes(line), at);
    }
    *at++ = u'\n';
    const std::string_view last = store.LineBytes(to.line);
    at = DecodeWtf8(last.substr(0, layout(to.line).ByteAt(to.column)), at);
    out.truncate(at - begin);
    return out;
}

}  // namespace

ResultView::ResultView(QWidget* parent)
    : QAbstractScrollArea(parent), store_(std::make_shared<LineStore>()) {
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (verticalScrollBar()->isSliderDown()) ShowScrollHint();
    });
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [] { QToolTip::hideText(); });
    setPrimarySelection = [](QMimeData* data) {
        QClipboard* clipboard = QApplication::clipboard();
        if (clipboard->supportsSelection()) {
            clipboard->setMimeData(data, QClipboard::Selection);
        } else {
            delete data;
        }
    };
    UpdateMetrics();
}

ResultView::~ResultView() { DiscardLater(std::move(store_)); }

void ResultView::ApplySettings(const ResultViewSettings& settings) {
    settings_ = settings;
    settings_.tabWidth = std::max(1, settings_.tabWidth);
    UpdateMetrics();
}

// ---- line sink -------------------------------------------------------------------------

void ResultView::Begin() {
    WithdrawPrimarySelection();
    updating_ = true;
    selection_.Reset();
    layouts_.clear();
    marksOf_.clear();
    marks_ = std::move(nextMarks_);
    maxDisplayColumns_ = 0;
    measuredLines_ = 0;
    longestBytes_ = 0;
    DiscardLater(std::exchange(store_, std::make_shared<LineStore>(memoryLimit_)));
    emit LinesReplaced();
}

bool ResultView::Append(std::int64_t number, std::u16string_view line) {
    return store_->Append(number, line);
}

bool ResultView::AppendUtf8(std::int64_t number, std::string_view line) {
    return store_->AppendUtf8(number, line);
}

void ResultView::Abandon() noexcept {
    try {
        End();
    } catch (...) {
        updating_ = false;  // the lines stay; only their measure is missing
    }
}

void ResultView::End() {
    updating_ = false;
    layouts_.clear();
    std::int64_t widest = 0;
    if (store_->TextBytes() <= kExactWidthLimit) {
        for (std::size_t i = 0; i < store_->Count(); ++i) {
            widest = std::max(widest, DisplayWidth(store_->LineBytes(i), settings_.tabWidth));
        }
    } else {
        MeasureAppended();
        widest = static_cast<std::int64_t>(longestBytes_);
    }
    maxDisplayColumns_ = widest;
    UpdateScrollBars();
    viewport()->update();
}

void ResultView::CaretToStartInPlace() {
    selection_.MoveCaret({}, false);
    preferredDisplayColumn_ = 0;
    RestartBlink();
    viewport()->update();
}

void ResultView::MeasureAppended() {
    for (; measuredLines_ < store_->Count(); ++measuredLines_) {
        longestBytes_ = std::max(longestBytes_, store_->LineBytes(measuredLines_).size());
    }
}

void ResultView::ShowAppended() {
    // Painting widens the measure for the lines it shows; End measures every line, or for
    // a large result takes the longest line in bytes, which is gathered here as the lines
    // come so that the run's end does not go through millions of them at once.
    MeasureAppended();
    updating_ = false;
    UpdateScrollBars();
    viewport()->update();
}

// ---- marks -----------------------------------------------------------------------------

void ResultView::SetMatchCriteria(const FilterCriteria& criteria) {
    nextMarks_ = std::make_unique<MatchSpanFinder>(criteria);
    if (nextMarks_->Empty()) nextMarks_.reset();
}

const std::vector<MatchSpan>& ResultView::MarksOf(std::size_t line) const {
    static const std::vector<MatchSpan> kNone;
    if (!marks_ || updating_ || line >= store_->Count()) return kNone;
    auto found = marksOf_.find(line);
    if (found != marksOf_.end()) return found->second;
    if (marksOf_.size() >= kLayoutCacheLines) marksOf_.clear();
    std::vector<MatchSpan> spans;
    const std::string_view bytes = store_->LineBytes(line);
    if (bytes.size() <= kLongestMarkedLine) spans = marks_->Find(store_->Line(line));
    return marksOf_.emplace(line, std::move(spans)).first->second;
}

QColor ResultView::MarkColour(MatchKind kind) {
    // Hues far apart and of middle lightness: as a light tint behind dark text and as a
    // deep one behind light text each stays legible, and the underline shows on either.
    switch (kind) {
        case MatchKind::StartsWith:
            return QColor(0x1E, 0x88, 0xE5);  // blue
        case MatchKind::EndsWith:
            return QColor(0xAB, 0x47, 0xBC);  // purple
        case MatchKind::Contains:
            return QColor(0xF5, 0x9E, 0x0B);  // amber
        case MatchKind::Regex:
            return QColor(0x43, 0xA0, 0x47);  // green
    }
    return {};
}

void ResultView::DrawMarks(QPainter& painter, std::size_t line, const LineLayout& layout, int y,
                           bool underlines, const std::function<int(std::int64_t)>& xOf) const {
    for (const MatchSpan& span : MarksOf(line)) {
        const int left = xOf(layout.DisplayColumn(static_cast<std::int64_t>(span.begin)));
        const int right = xOf(layout.DisplayColumn(static_cast<std::int64_t>(span.end)));
        if (right <= left) continue;
        QColor colour = MarkColour(span.kind);
        if (underlines) {
            // Over the text and any selection band, so that a mark shows in a selection too.
            painter.fillRect(QRect(left, y + lineHeight_ - 2, right - left, 2), colour);
        } else {
            colour.setAlpha(80);
            painter.fillRect(QRect(left, y, right - left, lineHeight_), colour);
        }
    }
}

void ResultView::SetFindMarks(std::optional<LineFind> find) {
    findMarks_ = std::move(find);
    viewport()->update();
}

void ResultView::DrawFindMarks(QPainter& painter, std::size_t line, const LineLayout& layout, int y,
                               const std::function<int(std::int64_t)>& xOf) const {
    if (!findMarks_ || updating_) return;
    const std::string_view bytes = store_->LineBytes(line);
    if (bytes.size() > kLongestMarkedLine) return;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    QPen pen(palette().color(QPalette::Text));
    pen.setWidth(1);
    painter.setPen(pen);
    for (const auto& [begin, end] : findMarks_->HitsIn(bytes)) {
        const int left = xOf(layout.DisplayColumn(static_cast<std::int64_t>(begin)));
        const int right = xOf(layout.DisplayColumn(static_cast<std::int64_t>(end)));
        if (right > left) painter.drawRect(QRect(left, y, right - left - 1, lineHeight_ - 1));
    }
    painter.restore();
}

// ---- text geometry ---------------------------------------------------------------------

std::shared_ptr<const LineLayout> ResultView::Layout(std::size_t line) const {
    static const auto kEmpty = std::make_shared<const LineLayout>(std::string_view(), 1);
    if (updating_ || line >= store_->Count()) return kEmpty;
    auto found = layouts_.find(line);
    if (found != layouts_.end()) return found->second;
    if (layouts_.size() >= kLayoutCacheLines) layouts_.clear();
    auto layout = std::make_shared<const LineLayout>(store_->LineBytes(line), settings_.tabWidth);
    layouts_.emplace(line, layout);
    return layout;
}

std::int64_t ResultView::DisplayColumn(TextPosition position) const {
    return Layout(position.line)->DisplayColumn(position.column);
}

void ResultView::UpdateMetrics() {
    const QFontMetrics metrics(font());
    // Columns are whole pixels; the text is drawn with its advance made exactly that wide,
    // or a fractional advance (9.63 px at 16 px) would drift away from caret and selection.
    const qreal advance = QFontMetricsF(font()).horizontalAdvance(QLatin1Char('M'));
    charWidth_ = std::max(1, qRound(advance));
    textFont_ = font();
    textFont_.setKerning(false);
    textFont_.setLetterSpacing(QFont::AbsoluteSpacing, charWidth_ - advance);
    lineHeight_ = std::max(1, metrics.height());
    ascent_ = metrics.ascent();
    controlPictures_ = metrics.inFontUcs4(0x2400) && metrics.inFontUcs4(0x241B) &&
                       metrics.horizontalAdvance(QChar(0x2400)) == charWidth_;
    layouts_.clear();  // the tab width may have changed with the settings
    marksOf_.clear();
    UpdateScrollBars();
    updateGeometry();  // one line needs another height
    viewport()->update();
}

int ResultView::GutterWidth() const {
    const auto largest =
        static_cast<std::size_t>(std::max<std::int64_t>(0, store_->LargestNumber()));
    const int digits = std::max(settings_.gutterMinDigits, DigitCount(largest));
    return settings_.gutterLeftOffset + digits * charWidth_ + settings_.gutterRightOffset;
}

int ResultView::LinesInView() const { return std::max(1, viewport()->height() / lineHeight_); }

std::size_t ResultView::TopLine() const {
    return static_cast<std::size_t>(std::max(0, verticalScrollBar()->value()));
}

QString ResultView::ScrollHintText() const {
    const std::size_t count = store_->Count();
    const std::size_t first = TopLine() + 1;
    const std::size_t last = std::max(first, std::min(count, TopLine() + LinesInView()));
    return QStringLiteral("%1 - %2").arg(first).arg(last);
}

void ResultView::UpdateScrollBars() {
    const int inView = LinesInView();
    const std::size_t count = updating_ ? 0 : store_->Count();
    // The last line may come to the bottom edge, never higher.
    const std::size_t maxTop = count > static_cast<std::size_t>(inView) ? count - inView : 0;
    verticalScrollBar()->setRange(0, static_cast<int>(std::min<std::size_t>(maxTop, INT_MAX)));
    verticalScrollBar()->setPageStep(inView);
    verticalScrollBar()->setSingleStep(1);

    const int textWidth = std::max(0, viewport()->width() - GutterWidth());
    const int columnsInView = std::max(1, textWidth / charWidth_);
    horizontalScrollBar()->setRange(0, ToScrollValue(maxDisplayColumns_ + 1 - columnsInView));
    horizontalScrollBar()->setPageStep(columnsInView);
    horizontalScrollBar()->setSingleStep(1);
}

TextPosition ResultView::PositionAt(QPoint point) const {
    if (store_->Empty() || updating_) return {};
    const int row = point.y() < 0 ? -1 - (-point.y() - 1) / lineHeight_ : point.y() / lineHeight_;
    const long long wanted = static_cast<long long>(TopLine()) + row;
    const std::size_t line = static_cast<std::size_t>(
        std::clamp<long long>(wanted, 0, static_cast<long long>(store_->Count()) - 1));
    const std::int64_t x = std::int64_t{point.x()} - GutterWidth() +
                           std::int64_t{horizontalScrollBar()->value()} * charWidth_;
    const std::int64_t display = std::max<std::int64_t>(0, (x + charWidth_ / 2) / charWidth_);
    return {line, Layout(line)->UnitAtDisplay(display)};
}

QRect ResultView::CaretRect() const {
    const TextPosition caret = Caret();
    const std::int64_t row =
        static_cast<std::int64_t>(caret.line) - static_cast<std::int64_t>(TopLine());
    const std::int64_t column = DisplayColumn(caret) - horizontalScrollBar()->value();
    const QRect area = viewport()->rect();
    const std::int64_t x = std::clamp<std::int64_t>(GutterWidth() + column * charWidth_,
                                                    area.left(), std::max(0, area.right() - 1));
    const std::int64_t y = std::clamp<std::int64_t>(row * lineHeight_, area.top(),
                                                    std::max(0, area.bottom() - lineHeight_ + 1));
    return QRect(static_cast<int>(x), static_cast<int>(y), 2, lineHeight_);
}

QSize ResultView::minimumSizeHint() const {
    const int frame = 2 * frameWidth();
    const QSize scrollBars(verticalScrollBar()->sizeHint().width(),
                           horizontalScrollBar()->sizeHint().height());
    return QAbstractScrollArea::minimumSizeHint().expandedTo(
        QSize(frame + GutterWidth() + charWidth_ + scrollBars.width(),
              frame + lineHeight_ + scrollBars.height()));
}

QVariant ResultView::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (query == Qt::ImCursorRectangle) return CaretRect().translated(viewport()->pos());
    return QAbstractScrollArea::inputMethodQuery(query);
}

// ---- caret and selection ---------------------------------------------------------------

void ResultView::SetCaret(TextPosition position, bool extendSelection) {
    MoveCaret(position, extendSelection);
    preferredDisplayColumn_ = DisplayColumn(Caret());
}

void ResultView::MoveCaret(TextPosition position, bool extend) {
    if (store_->Empty() || updating_) {
        position = {};
    } else {
        position.line = std::min(position.line, store_->Count() - 1);
        const auto length = Layout(position.line)->Length();
        position.column = std::clamp<std::int64_t>(position.column, 0, length);
    }
    selection_.MoveCaret(position, extend);
    EnsureCaretVisible();
    RestartBlink();
    viewport()->update();
}

void ResultView::EnsureCaretVisible() {
    UpdateScrollBars();
    const TextPosition caret = Caret();
    const std::size_t top = TopLine();
    const int inView = LinesInView();
    if (caret.line < top) {
        verticalScrollBar()->setValue(static_cast<int>(caret.line));
    } else if (caret.line >= top + inView) {
        verticalScrollBar()->setValue(static_cast<int>(caret.line - inView + 1));
    }
    const std::int64_t display = DisplayColumn(caret);
    const int left = horizontalScrollBar()->value();
    const int columnsInView = horizontalScrollBar()->pageStep();
    if (display > maxDisplayColumns_) {
        maxDisplayColumns_ = display;
        UpdateScrollBars();
    }
    if (display < left) {
        horizontalScrollBar()->setValue(ToScrollValue(display));
    } else if (display >= std::int64_t{left} + columnsInView) {
        horizontalScrollBar()->setValue(ToScrollValue(display - columnsInView + 1));
    }
}

void ResultView::SelectAll() {
    if (store_->Empty() || updating_) return;
    const std::size_t last = store_->Count() - 1;
    selection_.SelectAll({last, Layout(last)->Length()});
    EnsureCaretVisible();
    viewport()->update();
    OfferPrimarySelection();
}

QString ResultView::SelectedText() const {
    if (!HasSelection() || updating_) return {};
    return BuildSelectedText(*store_, {selection_, settings_.tabWidth});
}

std::shared_ptr<SelectionText> ResultView::CurrentSelectionText() {
    std::shared_ptr<SelectionText> text = offeredText_.lock();
    if (!text || !text->Covers(store_.get(), selection_)) {
        text = std::make_shared<SelectionText>(store_, selection_, settings_.tabWidth);
        offeredText_ = text;
    }
    return text;
}

void ResultView::CopyToClipboard() {
    if (!HasSelection() || updating_) return;
    std::shared_ptr<SelectionText> text = CurrentSelectionText();
    if (text->SizeBound() >= copyConfirmLimit_ && confirmLargeCopy &&
        !confirmLargeCopy(text->SizeBound()))
        return;
    text->BuildAside();
    QApplication::clipboard()->setMimeData(new SelectionMimeData(std::move(text)));
}

void ResultView::OfferPrimarySelection() {
    if (!HasSelection() || updating_ || !setPrimarySelection) return;
    std::shared_ptr<SelectionText> text = CurrentSelectionText();
    // Past the copy limit a selection is copied only when asked for; the middle click
    // pastes nothing of it rather than a gigabyte no one confirmed.
    if (text->SizeBound() >= copyConfirmLimit_) return WithdrawPrimarySelection();
    text->BuildAside();
    auto* data = new SelectionMimeData(std::move(text));
    primaryOffered_ = data;
    setPrimarySelection(data);
}

void ResultView::WithdrawPrimarySelection() {
    if (!primaryOffered_ || !setPrimarySelection) return;
    primaryOffered_ = nullptr;
    setPrimarySelection(nullptr);
}

// ---- painting --------------------------------------------------------------------------

void ResultView::paintEvent(QPaintEvent*) {
    // Only the columns in view of the lines in view are laid out and drawn: a repaint costs
    // the same whatever the length of the lines.
    QPainter painter(viewport());
    const QPalette& pal = palette();
    const int gutter = GutterWidth();
    const int height = viewport()->height();
    painter.setFont(textFont_);

    const std::size_t count = updating_ ? 0 : store_->Count();
    const std::size_t top = TopLine();
    const int rows = height / lineHeight_ + 1;
    const std::int64_t left = horizontalScrollBar()->value();
    const int columnsInView = std::max(0, viewport()->width() - gutter) / charWidth_ + 2;

    const bool hasSelection = HasSelection() && !updating_;
    ColumnSpan block;
    if (hasSelection && selection_.IsBlock()) {
        block = selection_.BlockColumns(*Layout(selection_.Anchor().line), *Layout(Caret().line));
    }
    // Pixel x of a display column, kept within reach of int.
    auto xOf = [&](std::int64_t display) {
        const std::int64_t x = gutter + (display - left) * charWidth_;
        return static_cast<int>(
            std::clamp<std::int64_t>(x, -charWidth_, viewport()->width() + charWidth_));
    };

    const QColor textColor = pal.color(QPalette::Text);
    const QRect textArea(gutter, 0, viewport()->width() - gutter, height);
    painter.save();
    painter.setClipRect(textArea);
    std::int64_t widestSeen = maxDisplayColumns_;
    for (int row = 0; row < rows && top + row < count; ++row) {
        const std::size_t line = top + row;
        const int y = row * lineHeight_;
        const auto layout = Layout(line);
        widestSeen = std::max(widestSeen, layout->Width());
        QString visible = QString::fromStdU16String(layout->Visible(left, columnsInView));
        const std::vector<int> pictured = DrawnControls(visible);
        const int x = gutter;
        DrawMarks(painter, line, *layout, y, false, xOf);
        painter.setPen(textColor);
        painter.drawText(x, y + ascent_, visible);
        DrawControlNames(painter, pictured, x, y);

        const ColumnSpan span =
            hasSelection ? selection_.SpanOn(line, *layout, block) : ColumnSpan{};
        if (span.Empty()) {
            DrawMarks(painter, line, *layout, y, true, xOf);
            DrawFindMarks(painter, line, *layout, y, xOf);
            continue;
        }
        const int bandLeft = xOf(span.start);
        const QRect band(bandLeft, y, xOf(span.end) - bandLeft, lineHeight_);
        painter.save();
        painter.setClipRect(band.intersected(textArea));
        painter.fillRect(band, pal.color(QPalette::Highlight));
        painter.setPen(pal.color(QPalette::HighlightedText));
        painter.drawText(x, y + ascent_, visible);
        DrawControlNames(painter, pictured, x, y);
        painter.restore();
        DrawMarks(painter, line, *layout, y, true, xOf);
        DrawFindMarks(painter, line, *layout, y, xOf);
    }
    const TextPosition caret = Caret();
    if (hasFocus() && caretShown_ && !updating_ && caret.line >= top && caret.line < top + rows) {
        const int x = xOf(DisplayColumn(caret));
        const int y = static_cast<int>(caret.line - top) * lineHeight_;
        painter.fillRect(QRect(x, y, 2, lineHeight_), textColor);
    }
    painter.restore();

    // The gutter: each line's number in its file, right-aligned, no border line.
    painter.fillRect(QRect(0, 0, gutter, height), pal.color(QPalette::Button));
    painter.setPen(pal.color(QPalette::WindowText));
    const int numberRight = gutter - settings_.gutterRightOffset;
    for (int row = 0; row < rows && top + row < count; ++row) {
        painter.drawText(QRect(0, row * lineHeight_, numberRight, lineHeight_),
                         Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(store_->Number(top + row)));
    }
    if (widestSeen > maxDisplayColumns_) {
        maxDisplayColumns_ = widestSeen;
        UpdateScrollBars();
    }
}

std::vector<int> ResultView::DrawnControls(QString& visible) const {
    // Where the font has no control pictures they are drawn here: a blank cell in the text,
    // the control's name in small letters in it.
    std::vector<int> columns;
    if (controlPictures_) return columns;
    int column = 0;
    for (qsizetype i = 0; i < visible.size(); ++i) {
        const char16_t unit = visible[i].unicode();
        if (unit >= 0x2400 && unit <= 0x2421) {
            columns.push_back(column);
            columns.push_back(unit == 0x2421 ? 0x7F : unit - 0x2400);
            visible[i] = QChar(u' ');
        }
        if (!QChar::isHighSurrogate(unit)) ++column;
    }
    return columns;
}

void ResultView::DrawControlNames(QPainter& painter, const std::vector<int>& pictured, int x,
                                  int y) const {
    if (pictured.empty()) return;
    static const char* const kNames[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                         "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                         "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                         "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    painter.save();
    // Small enough that two letters fit in one column.
    QFont small = textFont_;
    small.setLetterSpacing(QFont::PercentageSpacing, 100);
    small.setStretch(QFont::Condensed);
    for (int size = std::max(5, lineHeight_ / 2); size >= 5; --size) {
        small.setPixelSize(size);
        if (QFontMetrics(small).horizontalAdvance(QStringLiteral("SC")) < charWidth_) break;
    }
    painter.setFont(small);
    const QColor ink = painter.pen().color();
    for (std::size_t i = 0; i + 1 < pictured.size(); i += 2) {
        const QRect cell(x + pictured[i] * charWidth_, y + 1, charWidth_, lineHeight_ - 2);
        const QString name =
            QString::fromLatin1(pictured[i + 1] == 0x7F ? "DEL" : kNames[pictured[i + 1]]);
        // The first letter above, the rest below, as the control pictures have them.
        painter.setPen(ink);
        painter.drawText(QRect(cell.x(), cell.y(), cell.width(), cell.height() / 2),
                         Qt::AlignLeft | Qt::AlignVCenter, name.left(1));
        painter.drawText(
            QRect(cell.x(), cell.y() + cell.height() / 2, cell.width(), cell.height() / 2),
            Qt::AlignRight | Qt::AlignVCenter, name.mid(1));
        QColor frame = ink;
        frame.setAlpha(90);
        painter.setPen(frame);
        painter.drawRect(cell.adjusted(0, 0, -1, -1));
    }
    painter.restore();
}

void ResultView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void ResultView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) UpdateMetrics();
}

void ResultView::scrollContentsBy(int, int) { viewport()->update(); }

// ---- keyboard --------------------------------------------------------------------------

void ResultView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::SelectAll) {
        SelectAll();
        return;
    }
    if (event == QKeySequence::Copy ||
        (event->key() == Qt::Key_Insert && event->modifiers() == Qt::ControlModifier)) {
        CopyToClipboard();
        return;
    }
    if (store_->Empty() || updating_) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    const TextPosition caret = Caret();
    const auto layout = Layout(caret.line);
    const std::size_t lastLine = store_->Count() - 1;
    TextPosition next = caret;
    bool keepPreferred = false;
    auto verticalTo = [&](long long line) {
        line = std::clamp<long long>(line, 0, static_cast<long long>(lastLine));
        next.line = static_cast<std::size_t>(line);
        next.column = Layout(next.line)->UnitAtDisplay(preferredDisplayColumn_);
        keepPreferred = true;
    };
    switch (event->key()) {
        case Qt::Key_Left:
            if (next.column > 0) {
                next.column = layout->PreviousBoundary(next.column);
            } else if (next.line > 0) {
                --next.line;
                next.column = Layout(next.line)->Length();
            }
            break;
        case Qt::Key_Right:
            if (next.column < layout->Length()) {
                next.column = layout->NextBoundary(next.column);
            } else if (next.line < lastLine) {
                ++next.line;
                next.column = 0;
            }
            break;
        case Qt::Key_Up:
            verticalTo(static_cast<long long>(caret.line) - 1);
            break;
        case Qt::Key_Down:
            verticalTo(static_cast<long long>(caret.line) + 1);
            break;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            const int page = LinesInView();
            const long long step = event->key() == Qt::Key_PageUp ? -page : page;
            verticalScrollBar()->setValue(verticalScrollBar()->value() + static_cast<int>(step));
            verticalTo(static_cast<long long>(caret.line) + step);
            break;
        }
        case Qt::Key_Home:
            next = control ? TextPosition{} : TextPosition{caret.line, 0};
            break;
        case Qt::Key_End:
            if (control) {
                next = {lastLine, Layout(lastLine)->Length()};
            } else {
                const std::int64_t lastNonBlank = layout->LastNonBlank();
                const bool stopEarly = settings_.enhanceEndKey && caret.column != lastNonBlank;
                next.column = stopEarly ? lastNonBlank : layout->Length();
            }
            break;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    if (extend && !HasSelection()) selection_.SetBlock(false);
    const std::int64_t preferred = preferredDisplayColumn_;
    MoveCaret(next, extend);
    preferredDisplayColumn_ = keepPreferred ? preferred : DisplayColumn(Caret());
    if (extend) OfferPrimarySelection();
}

// ---- mouse -----------------------------------------------------------------------------

void ResultView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const TextPosition at = PositionAt(point);
    const bool alt = event->modifiers() & Qt::AltModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    pressPoint_ = point;
    if (settings_.dragDropEditing && !shift && !alt && selection_.Contains(at)) {
        pendingDrag_ = true;
        return;
    }
    selecting_ = true;
    MoveCaret(at, shift);
    selection_.SetBlock(settings_.altSetsBlockMode && alt);
    preferredDisplayColumn_ = DisplayColumn(Caret());
}

void ResultView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (pendingDrag_) {
        if ((point - pressPoint_).manhattanLength() < QApplication::startDragDistance()) return;
        pendingDrag_ = false;
        auto* data = new SelectionMimeData(CurrentSelectionText());
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
        return;
    }
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return;
    const bool block = selection_.IsBlock();
    MoveCaret(PositionAt(point), true);
    selection_.SetBlock(block);
    preferredDisplayColumn_ = DisplayColumn(Caret());
}

void ResultView::mouseReleaseEvent(QMouseEvent* event) {
    if (pendingDrag_) {
        pendingDrag_ = false;
        SetCaret(PositionAt(event->position().toPoint()));
    }
    if (selecting_) OfferPrimarySelection();
    selecting_ = false;
}

void ResultView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || store_->Empty() || updating_) return;
    const TextPosition at = PositionAt(event->position().toPoint());
    const auto layout = Layout(at.line);
    // The word around the click, read a piece at a time so that a long line is never
    // decoded whole.
    constexpr std::int64_t kPiece = 1024;
    auto isWord = [](char16_t c) { return QChar(c).isLetterOrNumber() || c == u'_'; };
    std::int64_t start = at.column;
    for (bool more = true; more && start > 0;) {
        const std::int64_t from = std::max<std::int64_t>(0, start - kPiece);
        const std::u16string piece = layout->Units(from, start);
        auto i = static_cast<std::int64_t>(piece.size());
        while (i > 0 && isWord(piece[static_cast<std::size_t>(i - 1)])) --i;
        more = i == 0;
        start -= static_cast<std::int64_t>(piece.size()) - i;
        if (piece.empty()) break;
    }
    std::int64_t end = at.column;
    for (bool more = true; more && end < layout->Length();) {
        const std::u16string piece = layout->Units(end, end + kPiece);
        std::size_t i = 0;
        while (i < piece.size() && isWord(piece[i])) ++i;
        more = i == piece.size();
        end += static_cast<std::int64_t>(i);
        if (piece.empty()) break;
    }
    MoveCaret({at.line, start}, false);
    MoveCaret({at.line, end}, true);
    preferredDisplayColumn_ = layout->DisplayColumn(end);
    OfferPrimarySelection();
}

void ResultView::contextMenuEvent(QContextMenuEvent* event) {
    if (popupMenu_) popupMenu_->exec(event->globalPos());
}

// ---- caret blink and hint --------------------------------------------------------------

void ResultView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    RestartBlink();
}

void ResultView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    blinkTimer_.stop();
    viewport()->update();
}

void ResultView::RestartBlink() {
    caretShown_ = true;
    const int period = QApplication::styleHints()->cursorFlashTime() / 2;
    if (hasFocus() && period > 0) {
        blinkTimer_.start(period, this);
    } else {
        blinkTimer_.stop();
    }
}

void ResultView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == blinkTimer_.timerId()) {
        caretShown_ = !caretShown_;
        viewport()->update();
        return;
    }
    QAbstractScrollArea::timerEvent(event);
}

void ResultView::ShowScrollHint() {
    if (!settings_.showScrollHint) return;
    QScrollBar* bar = verticalScrollBar();
    const QPoint at =
        bar->mapToGlobal(QPoint(-8, QCursor::pos().y() - bar->mapToGlobal(QPoint()).y()));
    QToolTip::showText(at, ScrollHintText(), this);
}

}  // namespace pelmark
