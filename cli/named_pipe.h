// A named pipe given as FILE is read as other commands read it: its open waits for a
// writer. (Beneath a walked folder pipes are passed by, and the window never waits.)
#pragma once

#include <string>

#include "platform/unique_descriptor.h"

namespace pelmark {

/// When `path` names a pipe, opens it for reading, waiting until a program opens it for
/// writing. None when it names anything else, or the open fails: the input is then opened
/// as any other, which reports why.
UniqueDescriptor OpenNamedPipe(const std::string& path);

}  // namespace pelmark
