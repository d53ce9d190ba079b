// Whether the file a run writes is one of the files it reads, however each is named: by a
// symbolic link, a hard link or a descriptor path such as /proc/self/fd/N, they open the
// same file, which the system knows by its device and inode.
#pragma once

#include <string>

namespace pelmark {

/// True when `output` (a path, links followed) and the input open as `inputDescriptor`, or
/// else named `inputPath`, are one regular file. Nothing is opened for reading or writing,
/// so neither a pipe nor a device is touched; those are never the input.
bool OutputIsInput(const std::string& output, const std::string& inputPath, int inputDescriptor);

}  // namespace pelmark
