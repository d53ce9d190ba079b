#include "cli/printing_sink.h"

#include "cli/match_highlight.h"
#include "filter/matching/criteria_matcher.h"
#include "platform/utf.h"

namespace pelmark {

PrintingSink::PrintingSink(PrintedOutput& output, const LinePrefix& prefix, PrintMode mode,
                           std::string_view name, PrintLimits limits, CriteriaMatcher* selector,
                           MatchHighlighter* highlighter)
    : output_(output),
      prefix_(prefix),
      mode_(mode),
      name_(name),
      limits_(limits),
      selector_(selector),
      highlighter_(highlighter),
      context_(mode == PrintMode::Lines ? limits.before : 0,
               mode == PrintMode::Lines ? limits.after : 0) {}

bool PrintingSink::Append(std::int64_t number, std::u16string_view line) {
    const bool kept = !selector_ || selector_->Matches(line);
    utf8_.clear();
    AppendUtf16AsUtf8(utf8_, line);
    return TakeLine(number, utf8_, kept);
}

bool PrintingSink::AppendUtf8(std::int64_t number, std::string_view line) {
    return TakeLine(number, line, !selector_ || selector_->MatchesUtf8(line));
}

bool PrintingSink::TakeLine(std::int64_t number, std::string_view line, bool kept) {
    // Past the maximum, kept lines only show as context of the last one, as grep shows them.
    if (kept && MaxReached()) {
        if (!context_.AfterOpen()) return false;
        kept = false;
    }
    if (!kept) {
        if (context_.TakeOther(number, line)) PrintLine(number, line, '-');
        // After the last kept line the maximum allows, only its context was awaited.
        return !MaxReached() || context_.AfterOpen();
    }
    ++count_;
    switch (mode_) {
        case PrintMode::Lines:
            context_.TakeKept([this](std::int64_t heldNumber, std::string_view held) {
                PrintLine(heldNumber, held, '-');
            });
            PrintLine(number, line, ':');
            return !MaxReached() || context_.AfterOpen();
        case PrintMode::Count:
            return !MaxReached();
        case PrintMode::FilesWithMatch:
        case PrintMode::FilesWithoutMatch:
            return false;  // one kept line decides
    }
    return true;
}

void PrintingSink::PrintLine(std::int64_t number, std::string_view line, char separator) {
    std::string& out = output_.Buffer();
    // With context, "--" parts groups that do not follow each other, also across files.
    if (limits_.groups) {
        if (output_.groupPrinted && number != lastPrinted_ + 1) prefix_.AppendGroupSeparator(out);
        output_.groupPrinted = true;
        lastPrinted_ = number;
    }
    if (limits_.onlyMatching) {
        if (separator == ':' && highlighter_) PrintParts(number, line);
        return;
    }
    prefix_.Append(out, name_, number, separator);
    if (highlighter_ && separator == ':')
        highlighter_->Append(out, line, prefix_.Colours());
    else
        output_.Append(line);
    out += '\n';
    output_.LineDone();
}

void PrintingSink::PrintParts(std::int64_t number, std::string_view line) {
    const Palette& palette = prefix_.Colours();
    for (const auto& [begin, end] : highlighter_->Parts(line)) {
        std::string& out = output_.Buffer();
        prefix_.Append(out, name_, number, ':');
        palette.Paint(out, palette.match, line.substr(begin, end - begin));
        out += '\n';
        output_.LineDone();
    }
}

void PrintingSink::Finish() {
    switch (mode_) {
        case PrintMode::Lines:
            return;
        case PrintMode::Count:
            prefix_.AppendCountLine(output_.Buffer(), name_, count_);
            break;
        case PrintMode::FilesWithMatch:
            if (count_ == 0) return;
            prefix_.AppendNameLine(output_.Buffer(), name_);
            break;
        case PrintMode::FilesWithoutMatch:
            if (count_ != 0) return;
            prefix_.AppendNameLine(output_.Buffer(), name_);
            break;
    }
    output_.LineDone();
}

}  // namespace pelmark
