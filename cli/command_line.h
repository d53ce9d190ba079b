// The options of pelmark-filter.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "filter/filter_run.h"

namespace pelmark {

struct CommandLine {
    FilterRequest request;
    std::optional<std::string> output;  ///< --output=FILE
    bool stats = false;
    bool help = false;
    bool version = false;
};

/// Parses the arguments after the program name. Throws CommandLineError with a one-line
/// hint on unknown options, a missing or second FILE, bad values or invalid UTF-8.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

struct CommandLineError {
    std::string hint;
};

extern const char kUsage[];

}  // namespace pelmark
