// The options of pelmark-filter.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "filter/filter_run.h"

namespace pelmark {

struct CommandLine {
    FilterRequest request;              ///< path "-" stands for standard input
    std::optional<std::string> output;  ///< --output=FILE
    bool stats = false;
    bool count = false;         ///< -c: only the number of kept lines
    bool quiet = false;         ///< -q: nothing printed; success at the first kept line
    bool lineNumbers = false;   ///< -n: each printed line after its number and a colon
    bool lineBuffered = false;  ///< --line-buffered: each kept line written as found
    bool help = false;
    bool version = false;
};

/// A usage error. `message` is empty when the option parser has already printed its
/// own message on standard error.
struct CommandLineError {
    std::string message;
};

/// Parses the arguments after the program name, GNU style (options and FILE in any
/// order, "--" ends the options). Without FILE, standard input is read unless
/// `stdinIsTerminal`. Throws CommandLineError.
CommandLine ParseCommandLine(const std::vector<std::string>& args, bool stdinIsTerminal = true);

extern const char kUsage[];

}  // namespace pelmark
