// The options the window program answers without opening a window: --help and --version,
// which desktop tools and packagers call where there may be no display at all.
#pragma once

#include <optional>

namespace pelmark {

/// When an argument is --help or --version, prints the usage or "pelmark <version>" on
/// standard output and returns the exit status (0, or 2 when it cannot be written);
/// otherwise returns nothing and the window opens as usual.
std::optional<int> AnswerInformationOptions(int argc, char** argv, const char* version);

}  // namespace pelmark
