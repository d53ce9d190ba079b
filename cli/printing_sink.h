// The kept lines of one file as printed: after their prefix, or only counted, or only the
// file's name when it has a kept line (-l) or none (-L).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/context_lines.h"
#include "cli/line_prefix.h"
#include "cli/printed_output.h"
#include "filter/results/line_sink.h"

namespace pelmark {

enum class PrintMode {
    Lines,              ///< each kept line after its prefix
    Count,              ///< the number of kept lines
    FilesWithMatch,     ///< the name, once the first kept line is found
    FilesWithoutMatch,  ///< the name, when the file had no kept line
};

struct PrintLimits {
    std::optional<std::int64_t> maxCount;  ///< kept lines taken from the file at most
    std::int64_t before = 0;               ///< context lines before each kept line
    std::int64_t after = 0;                ///< context lines after each kept line
    bool groups = false;        ///< context was asked for, even 0 lines: "--" between groups
    bool onlyMatching = false;  ///< -o: each matching part printed alone; context lines not
};

class CriteriaMatcher;
class MatchHighlighter;

class PrintingSink : public LineSink {
public:
    /// `name` is printed as it is: the bytes the file was opened by. With `selector`, the
    /// sink is handed every line and keeps those it matches (context needs the others);
    /// without, every line handed is kept. With `highlighter`, the matches in kept lines
    /// are coloured.
    PrintingSink(PrintedOutput& output, const LinePrefix& prefix, PrintMode mode,
                 std::string_view name, PrintLimits limits, CriteriaMatcher* selector,
                 MatchHighlighter* highlighter);

    bool Append(std::int64_t number, std::u16string_view line) override;
    bool AppendUtf8(std::int64_t number, std::string_view line) override;
    /// Prints the count or the name the mode asks for.
    void Finish() override;
    std::int64_t Count() const { return count_; }

private:
    /// Returns whether the run goes on.
    bool TakeLine(std::int64_t number, std::string_view line, bool kept);
    bool MaxReached() const { return limits_.maxCount && count_ >= *limits_.maxCount; }
    void PrintLine(std::int64_t number, std::string_view line, char separator);
    /// -o: each matching part of a kept line after the line's prefix.
    void PrintParts(std::int64_t number, std::string_view line);

    PrintedOutput& output_;
    const LinePrefix& prefix_;
    PrintMode mode_;
    std::string_view name_;
    PrintLimits limits_;
    CriteriaMatcher* selector_;
    MatchHighlighter* highlighter_;
    ContextLines context_;
    std::int64_t lastPrinted_ = -1;  ///< number of the line printed last; -1: none yet
    std::int64_t count_ = 0;
    std::string utf8_;  ///< scratch: a UTF-16 line as printed
};

}  // namespace pelmark
