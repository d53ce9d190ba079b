#include "shell/selection_text.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "filter/results/line_store.h"
#include "platform/held_signals.h"
#include "platform/utf.h"
#include "shell/discard_later.h"
#include "view/text_layout.h"

namespace pelmark {
namespace {

// Every so many lines a build looks whether it is still wanted.
constexpr std::size_t kCancelStride = 4096;

// WTF-8 as UTF-8: straight copies, but for the rare line that holds a lone surrogate
// (encoded from ED A0 to ED BF).
void AppendAsUtf8(QByteArray& out, std::string_view wtf8, std::string& scratch) {
    if (std::memchr(wtf8.data(), '\xED', wtf8.size()) == nullptr) {
        out.append(wtf8.data(), static_cast<qsizetype>(wtf8.size()));
        return;
    }
    scratch.clear();
    AppendWtf8AsUtf8(scratch, wtf8);
    out.append(scratch.data(), static_cast<qsizetype>(scratch.size()));
}

std::uint64_t BoundOf(const LineStore& store, const SelectionModel& selection) {
    if (!selection.HasSelection()) return 0;
    const std::size_t from = selection.From().line;
    const std::size_t to = selection.To().line;
    std::uint64_t bytes = to - from;  // the breaks
    if (from == 0 && to + 1 == store.Count()) return bytes + store.TextBytes();
    for (std::size_t line = from; line <= to; ++line) bytes += store.LineBytes(line).size();
    return bytes;
}

}  // namespace

SelectionText::SelectionText(std::shared_ptr<const LineStore> store,
                             const SelectionModel& selection, int tabWidth)
    : store_(std::move(store)),
      source_(store_.get()),
      selection_(selection),
      tabWidth_(tabWidth),
      bound_(BoundOf(*store_, selection)) {}

SelectionText::~SelectionText() {
    cancel_.store(true);
    if (builder_.joinable()) builder_.join();
}

bool SelectionText::Covers(const LineStore* store, const SelectionModel& selection) const {
    return store == source_ && selection.Anchor() == selection_.Anchor() &&
           selection.Caret() == selection_.Caret() && selection.IsBlock() == selection_.IsBlock();
}

void SelectionText::BuildAside() {
    if (bound_ < kBuildAside || builder_.joinable()) return;
    const HeldSignals held;  // the signals that end the program stay with the window's thread
    builder_ = std::thread([this] {
        try {
            std::call_once(built_, [this] { Build(); });
        } catch (...) {
            // Not built (no memory for it): the first request builds it again and reports.
        }
    });
}

const QByteArray& SelectionText::Utf8() {
    std::call_once(built_, [this] { Build(); });
    return text_;
}

void SelectionText::Build() {
    const LineStore& store = *store_;
    const TextPosition from = selection_.From();
    const TextPosition to = selection_.To();
    if (bound_ > static_cast<std::uint64_t>(std::numeric_limits<qsizetype>::max()))
        throw std::bad_alloc();
    text_.reserve(static_cast<qsizetype>(bound_));
    std::string scratch;
    auto layout = [&](std::size_t line) { return LineLayout(store.LineBytes(line), tabWidth_); };
    ColumnSpan block;
    if (selection_.IsBlock())
        block = selection_.BlockColumns(layout(selection_.Anchor().line),
                                        layout(selection_.Caret().line));
    for (std::size_t line = from.line; line <= to.line; ++line) {
        if ((line - from.line) % kCancelStride == 0 && cancel_.load(std::memory_order_relaxed))
            break;
        if (line > from.line) text_.append('\n');
        std::string_view bytes = store.LineBytes(line);
        if (selection_.IsBlock() || line == from.line || line == to.line) {
            const LineLayout text(bytes, tabWidth_);
            std::int64_t start = 0;
            std::int64_t end = text.Length();
            if (selection_.IsBlock()) {
                start = text.UnitAtDisplay(block.start);
                end = text.UnitAtDisplay(block.end);
            } else {
                if (line == from.line) start = from.column;
                if (line == to.line) end = to.column;
            }
            const std::size_t first = text.ByteAt(start);
            const std::size_t last = end >= text.Length() ? bytes.size() : text.ByteAt(end);
            bytes = bytes.substr(first, last > first ? last - first : 0);
        }
        AppendAsUtf8(text_, bytes, scratch);
    }
    store_.reset();
}

SelectionMimeData::SelectionMimeData(std::shared_ptr<SelectionText> text)
    : text_(std::move(text)) {}

SelectionMimeData::~SelectionMimeData() { DiscardLater(std::move(text_)); }

QStringList SelectionMimeData::formats() const {
    return {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain")};
}

bool SelectionMimeData::hasFormat(const QString& type) const {
    return type == u"text/plain" || type == u"text/plain;charset=utf-8";
}

QVariant SelectionMimeData::retrieveData(const QString& type, QMetaType) const {
    if (!hasFormat(type)) return {};
    return text_->Utf8();
}

}  // namespace pelmark
