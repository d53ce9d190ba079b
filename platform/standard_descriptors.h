// Standard input, output and error that the caller left closed. The program fills them
// with /dev/null so that no file it opens lands on them, and remembers them, so that a
// path naming one of them (/dev/stdout) is not taken for a real destination.
#pragma once

#include <string>
#include <vector>

namespace pelmark {

/// Fills each closed descriptor of 0, 1 and 2 with /dev/null; returns which were closed.
/// Call once at start-up, before anything else opens a file.
std::vector<bool> OccupyClosedStandardDescriptors();

/// True when `fd` is one of the descriptors OccupyClosedStandardDescriptors filled.
bool IsStandInDescriptor(int fd);

/// "standard input", "standard output" or "standard error" for 0, 1 and 2.
std::u16string StandardDescriptorName(int fd);

}  // namespace pelmark
