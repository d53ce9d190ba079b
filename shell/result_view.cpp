#include "shell/result_view.h"

#include <sys/mman.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

namespace pelmark {
namespace {

// Beyond this much text the widest line is estimated from byte lengths instead of measured,
// so that the end of a run stays cheap; the range still grows as wider lines are painted.
constexpr std::uint64_t kExactWidthLimit = 64ull << 20;

int DigitCount(std::size_t value) {
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

bool IsLowSurrogate(QChar c) { return c.isLowSurrogate(); }

// Display columns of WTF-8 text with tabs every `tabWidth` columns.
int DisplayWidthOfBytes(std::string_view bytes, int tabWidth) {
    int columns = 0;
    for (unsigned char b : bytes) {
        if (b == '\t') {
            columns = (columns / tabWidth + 1) * tabWidth;
        } else if ((b & 0xC0) != 0x80) {
            ++columns;
        }
    }
    return columns;
}

// Decodes WTF-8 (well-formed by construction) to UTF-16 at `out`; returns the end.
// Runs of ASCII are widened sixteen bytes at a time.
char16_t* DecodeWtf8(std::string_view bytes, char16_t* out) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
#ifdef __SSE2__
        const __m128i zero = _mm_setzero_si128();
        while (i + 16 <= n) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            if (_mm_movemask_epi8(chunk) != 0) break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(chunk, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(chunk, zero));
            out += 16;
            i += 16;
        }
#endif
        if (i >= n) break;
        const unsigned char b = s[i];
        if (b < 0x80) {
            *out++ = b;
            i += 1;
        } else if (b < 0xE0) {
            *out++ = static_cast<char16_t>(((b & 0x1F) << 6) | (s[i + 1] & 0x3F));
            i += 2;
        } else if (b < 0xF0) {
            *out++ = static_cast<char16_t>(((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) |
                                           (s[i + 2] & 0x3F));
            i += 3;
        } else {
            const char32_t c = (((b & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) |
                                ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F)) -
                               0x10000;
            *out++ = static_cast<char16_t>(0xD800 + (c >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
            i += 4;
        }
    }
    return out;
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

int DisplayColumnOf(const QString& text, int column, int tabWidth) {
    int display = 0;
    const int end = std::min<int>(column, text.size());
    for (int i = 0; i < end; ++i) {
        const QChar c = text[i];
        if (c == u'\t') {
            display = (display / tabWidth + 1) * tabWidth;
        } else if (!(IsLowSurrogate(c) && i > 0 && text[i - 1].isHighSurrogate())) {
            ++display;
        }
    }
    return display;
}

// The offset whose display column is nearest to `displayColumn`, never inside a pair.
int ColumnAtDisplayOf(const QString& text, int displayColumn, int tabWidth) {
    int display = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        int next = display;
        if (c == u'\t') {
            next = (display / tabWidth + 1) * tabWidth;
        } else if (!(IsLowSurrogate(c) && i > 0 && text[i - 1].isHighSurrogate())) {
            next = display + 1;
        } else {
            continue;
        }
        if (displayColumn < next) {
            // Inside a tab: the nearer of its two edges.
            const bool nearerEnd =
                next - display > 1 && (displayColumn - display) * 2 >= next - display;
            int at = nearerEnd ? i + 1 : i;
            if (at < text.size() && IsLowSurrogate(text[at]) && at > 0 &&
                text[at - 1].isHighSurrogate()) {
                ++at;
            }
            return at;
        }
        display = next;
    }
    return text.size();
}

struct Selection {
    TextPosition anchor;
    TextPosition caret;
    bool block = false;
    int tabWidth = 8;
};

QString BuildSelectedText(const LineStore& store, const Selection& selection) {
    const TextPosition from = std::min(selection.anchor, selection.caret);
    const TextPosition to = std::max(selection.anchor, selection.caret);
    auto lineText = [&](std::size_t line) { return QString::fromStdU16String(store.Line(line)); };
    if (selection.block) {
        const int a = DisplayColumnOf(lineText(selection.anchor.line), selection.anchor.column,
                                      selection.tabWidth);
        const int b = DisplayColumnOf(lineText(selection.caret.line), selection.caret.column,
                                      selection.tabWidth);
        QString out;
        for (std::size_t line = from.line; line <= to.line; ++line) {
            const QString text = lineText(line);
            const int start = ColumnAtDisplayOf(text, std::min(a, b), selection.tabWidth);
            const int end = ColumnAtDisplayOf(text, std::max(a, b), selection.tabWidth);
            if (line > from.line) out.append(QChar(u'\n'));
            out.append(QStringView(text).mid(start, std::max(0, end - start)));
        }
        return out;
    }
    if (from.line == to.line) return lineText(from.line).mid(from.column, to.column - from.column);
    QString out;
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
    out = QString(static_cast<qsizetype>(room), Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(out.data());
    PreferLargePages(begin, static_cast<std::size_t>(room) * sizeof(char16_t));
    char16_t* at = begin;
    const std::u16string first = store.Line(from.line);
    at = std::copy(first.begin() + from.column, first.end(), at);
    for (std::size_t line = from.line + 1; line < to.line; ++line) {
        *at++ = u'\n';
        at = DecodeWtf8(store.LineBytes(line), at);
    }
    *at++ = u'\n';
    const std::u16string last = store.Line(to.line);
    at = std::copy(last.begin(), last.begin() + to.column, at);
    out.truncate(at - begin);
    return out;
}

// The clipboard's view of a selection: the text is built on the first request and kept.
class SelectionMimeData : public QMimeData {
public:
    SelectionMimeData(std::shared_ptr<const LineStore> store, const Selection& selection)
        : store_(std::move(store)), selection_(selection) {}

    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString& type) const override { return type == u"text/plain"; }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override {
        if (type != u"text/plain") return {};
        if (!built_) {
            text_ = BuildSelectedText(*store_, selection_);
            built_ = true;
            store_.reset();
        }
        return text_;
    }

private:
    mutable std::shared_ptr<const LineStore> store_;
    Selection selection_;
    mutable QString text_;
    mutable bool built_ = false;
};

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
    UpdateMetrics();
}

void ResultView::ApplySettings(const ResultViewSettings& settings) {
    settings_ = settings;
    settings_.tabWidth = std::max(1, settings_.tabWidth);
    UpdateMetrics();
}

// ---- line sink -------------------------------------------------------------------------

void ResultView::Begin() {
    updating_ = true;
    caret_ = anchor_ = {};
    blockMode_ = false;
    maxDisplayColumns_ = 0;
    if (store_.use_count() > 1) store_ = std::make_shared<LineStore>();
    store_->Begin();
}

void ResultView::Append(std::u16string_view line) { store_->Append(line); }

void ResultView::AppendUtf8(std::string_view line) { store_->AppendUtf8(line); }

void ResultView::Abandon() noexcept {
    try {
        End();
    } catch (...) {
        updating_ = false;  // the lines stay; only their measure is missing
    }
}

void ResultView::End() {
    updating_ = false;
    int widest = 0;
    if (store_->TextBytes() <= kExactWidthLimit) {
        for (std::size_t i = 0; i < store_->Count(); ++i) {
            widest =
                std::max(widest, DisplayWidthOfBytes(store_->LineBytes(i), settings_.tabWidth));
        }
    } else {
        std::size_t longest = 0;
        for (std::size_t i = 0; i < store_->Count(); ++i) {
            longest = std::max(longest, store_->LineBytes(i).size());
        }
        widest = static_cast<int>(std::min<std::size_t>(longest, 1 << 30));
    }
    maxDisplayColumns_ = widest;
    UpdateScrollBars();
    viewport()->update();
}

// ---- text geometry ---------------------------------------------------------------------

QString ResultView::LineText(std::size_t line) const {
    if (updating_ || line >= store_->Count()) return {};
    return QString::fromStdU16String(store_->Line(line));
}

int ResultView::DisplayColumn(const QString& text, int column) const {
    return DisplayColumnOf(text, column, settings_.tabWidth);
}

int ResultView::ColumnAtDisplay(const QString& text, int displayColumn) const {
    return ColumnAtDisplayOf(text, displayColumn, settings_.tabWidth);
}

int ResultView::LastNonBlank(const QString& text) const {
    int end = text.size();
    while (end > 0 && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    return end;
}

void ResultView::UpdateMetrics() {
    const QFontMetrics metrics(font());
    charWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
    lineHeight_ = std::max(1, metrics.height());
    ascent_ = metrics.ascent();
    UpdateScrollBars();
    viewport()->update();
}

int ResultView::GutterWidth() const {
    const int digits = std::max(settings_.gutterMinDigits, DigitCount(store_->Count()));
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
    horizontalScrollBar()->setRange(0, std::max(0, maxDisplayColumns_ + 1 - columnsInView));
    horizontalScrollBar()->setPageStep(columnsInView);
    horizontalScrollBar()->setSingleStep(1);
}

TextPosition ResultView::PositionAt(QPoint point) const {
    if (store_->Empty() || updating_) return {};
    const int row = point.y() < 0 ? -1 - (-point.y() - 1) / lineHeight_ : point.y() / lineHeight_;
    const long long wanted = static_cast<long long>(TopLine()) + row;
    const std::size_t line = static_cast<std::size_t>(
        std::clamp<long long>(wanted, 0, static_cast<long long>(store_->Count()) - 1));
    const int x = point.x() - GutterWidth() + horizontalScrollBar()->value() * charWidth_;
    const int display = std::max(0, (x + charWidth_ / 2) / charWidth_);
    return {line, ColumnAtDisplay(LineText(line), display)};
}

// ---- caret and selection ---------------------------------------------------------------

void ResultView::SetCaret(TextPosition position, bool extendSelection) {
    MoveCaret(position, extendSelection);
    preferredDisplayColumn_ = DisplayColumn(LineText(caret_.line), caret_.column);
}

void ResultView::MoveCaret(TextPosition position, bool extend) {
    if (store_->Empty() || updating_) {
        position = {};
    } else {
        position.line = std::min(position.line, store_->Count() - 1);
        const int length = static_cast<int>(store_->LineLength(position.line));
        position.column = std::clamp(position.column, 0, length);
    }
    caret_ = position;
    if (!extend) {
        anchor_ = caret_;
        blockMode_ = false;
    }
    EnsureCaretVisible();
    RestartBlink();
    viewport()->update();
}

void ResultView::EnsureCaretVisible() {
    UpdateScrollBars();
    const std::size_t top = TopLine();
    const int inView = LinesInView();
    if (caret_.line < top) {
        verticalScrollBar()->setValue(static_cast<int>(caret_.line));
    } else if (caret_.line >= top + inView) {
        verticalScrollBar()->setValue(static_cast<int>(caret_.line - inView + 1));
    }
    const int display = DisplayColumn(LineText(caret_.line), caret_.column);
    const int left = horizontalScrollBar()->value();
    const int columnsInView = horizontalScrollBar()->pageStep();
    if (display > maxDisplayColumns_) {
        maxDisplayColumns_ = display;
        UpdateScrollBars();
    }
    if (display < left) {
        horizontalScrollBar()->setValue(display);
    } else if (display >= left + columnsInView) {
        horizontalScrollBar()->setValue(display - columnsInView + 1);
    }
}

void ResultView::SelectAll() {
    if (store_->Empty() || updating_) return;
    blockMode_ = false;
    anchor_ = {};
    const std::size_t last = store_->Count() - 1;
    caret_ = {last, static_cast<int>(store_->LineLength(last))};
    EnsureCaretVisible();
    viewport()->update();
}

QString ResultView::SelectedText() const {
    if (!HasSelection() || updating_) return {};
    return BuildSelectedText(*store_, {anchor_, caret_, blockMode_, settings_.tabWidth});
}

void ResultView::CopyToClipboard() {
    if (!HasSelection() || updating_) return;
    QApplication::clipboard()->setMimeData(
        new SelectionMimeData(store_, {anchor_, caret_, blockMode_, settings_.tabWidth}));
}

// ---- painting --------------------------------------------------------------------------

void ResultView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QPalette& pal = palette();
    const int gutter = GutterWidth();
    const int height = viewport()->height();
    painter.setFont(font());

    const std::size_t count = updating_ ? 0 : store_->Count();
    const std::size_t top = TopLine();
    const int rows = height / lineHeight_ + 1;
    const int left = horizontalScrollBar()->value();
    const int columnsInView = std::max(0, viewport()->width() - gutter) / charWidth_ + 2;

    const bool hasSelection = HasSelection() && !updating_;
    const TextPosition from = std::min(anchor_, caret_);
    const TextPosition to = std::max(anchor_, caret_);
    int blockLeft = 0;
    int blockRight = 0;
    if (hasSelection && blockMode_) {
        const int a = DisplayColumn(LineText(anchor_.line), anchor_.column);
        const int b = DisplayColumn(LineText(caret_.line), caret_.column);
        blockLeft = std::min(a, b);
        blockRight = std::max(a, b);
    }

    const QColor textColor = pal.color(QPalette::Text);
    const QRect textArea(gutter, 0, viewport()->width() - gutter, height);
    painter.save();
    painter.setClipRect(textArea);
    int widestSeen = maxDisplayColumns_;
    for (int row = 0; row < rows && top + row < count; ++row) {
        const std::size_t line = top + row;
        const int y = row * lineHeight_;
        const QString text = LineText(line);
        // Tabs become spaces up to the next stop; the text is cut to the columns in view.
        QString shown;
        shown.reserve(text.size());
        int display = 0;
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == u'\t') {
                const int next = (display / settings_.tabWidth + 1) * settings_.tabWidth;
                shown.append(QString(next - display, QLatin1Char(' ')));
                display = next;
            } else {
                shown.append(c);
                if (!(IsLowSurrogate(c) && i > 0 && text[i - 1].isHighSurrogate())) ++display;
            }
        }
        widestSeen = std::max(widestSeen, display);
        int startUnit = std::min<int>(left, shown.size());
        if (startUnit > 0 && startUnit < shown.size() && IsLowSurrogate(shown[startUnit])) {
            --startUnit;
        }
        const QString visible = shown.mid(startUnit, columnsInView);
        const int x = gutter + (startUnit - left) * charWidth_;
        painter.setPen(textColor);
        painter.drawText(x, y + ascent_, visible);

        if (!hasSelection || line < from.line || line > to.line) continue;
        int selStart = 0;
        int selEnd = 0;
        if (blockMode_) {
            selStart = blockLeft;
            selEnd = blockRight;
        } else {
            selStart = line == from.line ? DisplayColumn(text, from.column) : 0;
            selEnd = line == to.line ? DisplayColumn(text, to.column) : display + 1;
        }
        if (selEnd <= selStart) continue;
        const QRect band(gutter + (selStart - left) * charWidth_, y,
                         (selEnd - selStart) * charWidth_, lineHeight_);
        painter.save();
        painter.setClipRect(band.intersected(textArea));
        painter.fillRect(band, pal.color(QPalette::Highlight));
        painter.setPen(pal.color(QPalette::HighlightedText));
        painter.drawText(x, y + ascent_, visible);
        painter.restore();
    }
    if (hasFocus() && caretShown_ && !updating_ && caret_.line >= top && caret_.line < top + rows) {
        const int display = DisplayColumn(LineText(caret_.line), caret_.column);
        const int x = gutter + (display - left) * charWidth_;
        const int y = static_cast<int>(caret_.line - top) * lineHeight_;
        painter.fillRect(QRect(x, y, 2, lineHeight_), textColor);
    }
    painter.restore();

    // The gutter: line numbers from 1, right-aligned, no border line.
    painter.fillRect(QRect(0, 0, gutter, height), pal.color(QPalette::Button));
    painter.setPen(pal.color(QPalette::WindowText));
    const int numberRight = gutter - settings_.gutterRightOffset;
    for (int row = 0; row < rows && top + row < count; ++row) {
        painter.drawText(QRect(0, row * lineHeight_, numberRight, lineHeight_),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(top + row + 1));
    }
    if (widestSeen > maxDisplayColumns_) {
        maxDisplayColumns_ = widestSeen;
        UpdateScrollBars();
    }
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
    const QString text = LineText(caret_.line);
    const std::size_t lastLine = store_->Count() - 1;
    TextPosition next = caret_;
    bool keepPreferred = false;
    auto verticalTo = [&](long long line) {
        line = std::clamp<long long>(line, 0, static_cast<long long>(lastLine));
        next.line = static_cast<std::size_t>(line);
        next.column = ColumnAtDisplay(LineText(next.line), preferredDisplayColumn_);
        keepPreferred = true;
    };
    switch (event->key()) {
        case Qt::Key_Left:
            if (next.column > 0) {
                --next.column;
                if (next.column > 0 && IsLowSurrogate(text[next.column]) &&
                    text[next.column - 1].isHighSurrogate()) {
                    --next.column;
                }
            } else if (next.line > 0) {
                --next.line;
                next.column = static_cast<int>(store_->LineLength(next.line));
            }
            break;
        case Qt::Key_Right:
            if (next.column < text.size()) {
                ++next.column;
                if (next.column < text.size() && IsLowSurrogate(text[next.column]) &&
                    text[next.column - 1].isHighSurrogate()) {
                    ++next.column;
                }
            } else if (next.line < lastLine) {
                ++next.line;
                next.column = 0;
            }
            break;
        case Qt::Key_Up:
            verticalTo(static_cast<long long>(caret_.line) - 1);
            break;
        case Qt::Key_Down:
            verticalTo(static_cast<long long>(caret_.line) + 1);
            break;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            const int page = LinesInView();
            const long long step = event->key() == Qt::Key_PageUp ? -page : page;
            verticalScrollBar()->setValue(verticalScrollBar()->value() + static_cast<int>(step));
            verticalTo(static_cast<long long>(caret_.line) + step);
            break;
        }
        case Qt::Key_Home:
            next = control ? TextPosition{} : TextPosition{caret_.line, 0};
            break;
        case Qt::Key_End:
            if (control) {
                next = {lastLine, static_cast<int>(store_->LineLength(lastLine))};
            } else {
                const int lastNonBlank = LastNonBlank(text);
                const bool stopEarly = settings_.enhanceEndKey && caret_.column != lastNonBlank;
                next.column = stopEarly ? lastNonBlank : static_cast<int>(text.size());
            }
            break;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    if (extend && !HasSelection()) blockMode_ = false;
    const int preferred = preferredDisplayColumn_;
    MoveCaret(next, extend);
    preferredDisplayColumn_ =
        keepPreferred ? preferred : DisplayColumn(LineText(caret_.line), caret_.column);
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
    if (settings_.dragDropEditing && HasSelection() && !blockMode_ && !shift && !alt &&
        std::min(anchor_, caret_) <= at && at < std::max(anchor_, caret_)) {
        pendingDrag_ = true;
        return;
    }
    selecting_ = true;
    MoveCaret(at, shift);
    blockMode_ = settings_.altSetsBlockMode && alt;
    preferredDisplayColumn_ = DisplayColumn(LineText(caret_.line), caret_.column);
}

void ResultView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (pendingDrag_) {
        if ((point - pressPoint_).manhattanLength() < QApplication::startDragDistance()) return;
        pendingDrag_ = false;
        auto* data =
            new SelectionMimeData(store_, {anchor_, caret_, blockMode_, settings_.tabWidth});
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
        return;
    }
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return;
    const bool block = blockMode_;
    MoveCaret(PositionAt(point), true);
    blockMode_ = block;
    preferredDisplayColumn_ = DisplayColumn(LineText(caret_.line), caret_.column);
}

void ResultView::mouseReleaseEvent(QMouseEvent* event) {
    if (pendingDrag_) {
        pendingDrag_ = false;
        SetCaret(PositionAt(event->position().toPoint()));
    }
    selecting_ = false;
}

void ResultView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || store_->Empty() || updating_) return;
    const TextPosition at = PositionAt(event->position().toPoint());
    const QString text = LineText(at.line);
    auto isWord = [&](int i) { return text[i].isLetterOrNumber() || text[i] == u'_'; };
    int start = at.column;
    int end = at.column;
    while (start > 0 && isWord(start - 1)) --start;
    while (end < text.size() && isWord(end)) ++end;
    MoveCaret({at.line, start}, false);
    MoveCaret({at.line, end}, true);
    preferredDisplayColumn_ = DisplayColumn(text, end);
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
