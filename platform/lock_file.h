// The program's lock file: a file of the user's own, held open while the program runs.
#pragma once

#include <string>

namespace pelmark {

/// Where lock files go: $XDG_RUNTIME_DIR, else "pelmark" in the user's cache folder (made
/// when missing). Only a folder itself (no link to one) that the user owns is taken; empty
/// when there is none.
std::string LockFolder();

/// Creates or opens "<name>.lock" in LockFolder(), never through a symbolic link, and
/// returns its descriptor (closed on exec), or -1.
int OpenLockFile(const std::string& name);

}  // namespace pelmark
