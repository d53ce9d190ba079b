// The kept lines of one file as printed: after their prefix, or only counted, or only the
// file's name when it has a kept line (-l) or none (-L).
#pragma once

#include <cstdint>
#include <string>

#include "cli/line_prefix.h"
#include "cli/printed_output.h"
#include "filter/line_sink.h"

namespace pelmark {

enum class PrintMode {
    Lines,              ///< each kept line after its prefix
    Count,              ///< the number of kept lines
    FilesWithMatch,     ///< the name, once the first kept line is found
    FilesWithoutMatch,  ///< the name, when the file had no kept line
};

class PrintingSink : public LineSink {
public:
    /// `name` is printed as it is: the bytes the file was opened by.
    PrintingSink(PrintedOutput& output, const LinePrefix& prefix, PrintMode mode,
                 std::string_view name);

    bool Append(std::int64_t number, std::u16string_view line) override;
    bool AppendUtf8(std::int64_t number, std::string_view line) override;
    /// Prints the count or the name the mode asks for.
    void Finish() override;
    std::int64_t Count() const { return count_; }

private:
    PrintedOutput& output_;
    const LinePrefix& prefix_;
    PrintMode mode_;
    std::string_view name_;
    std::int64_t count_ = 0;
    std::string utf8_;  ///< scratch: a UTF-16 line as printed
};

}  // namespace pelmark
