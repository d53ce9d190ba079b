#include "cli/printing_sink.h"

#include "platform/utf.h"

namespace pelmark {

PrintingSink::PrintingSink(PrintedOutput& output, const LinePrefix& prefix, PrintMode mode,
                           std::string_view name)
    : output_(output), prefix_(prefix), mode_(mode), name_(name) {}

bool PrintingSink::Append(std::int64_t number, std::u16string_view line) {
    utf8_.clear();
    AppendUtf16AsUtf8(utf8_, line);
    return AppendUtf8(number, utf8_);
}

bool PrintingSink::AppendUtf8(std::int64_t number, std::string_view line) {
    ++count_;
    switch (mode_) {
        case PrintMode::Lines: {
            std::string& out = output_.Buffer();
            prefix_.Append(out, name_, number, ':');
            out += line;
            out += '\n';
            output_.LineDone();
            return true;
        }
        case PrintMode::Count:
            return true;
        case PrintMode::FilesWithMatch:
        case PrintMode::FilesWithoutMatch:
            return false;  // one kept line decides
    }
    return true;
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
