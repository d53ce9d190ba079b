// One filter run per input, in order: each file's lines printed, or its count or name, and
// each input that cannot be read named on standard error while the others go on.
#pragma once

#include <cstdint>

#include "cli/command_line.h"
#include "cli/line_prefix.h"
#include "cli/printed_output.h"
#include "filter/run/filter_run.h"

namespace pelmark {

struct InputTotals {
    std::int64_t kept = 0;  ///< kept lines, over all inputs
    std::int64_t read = 0;  ///< lines read, over all inputs
    bool inputFailed = false;
};

/// Reads every input of `commandLine` (not for --output). Throws Failure when the run as a
/// whole cannot go on: standard output cannot be written, or the pattern does not compile.
InputTotals RunInputs(const CommandLine& commandLine, PrintedOutput& output,
                      const LinePrefix& prefix, const FilterRunOptions& runOptions);

/// True when more than one input is named, or a folder is walked: lines then carry names.
bool NamesInputs(const CommandLine& commandLine);

/// Writes "pelmark-filter: `name`: `reason`" on standard error.
void ReportInputError(std::string_view name, std::string_view reason);

}  // namespace pelmark
