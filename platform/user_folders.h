// The folders of the user's own that the program keeps files in.
#pragma once

#include <string>

namespace pelmark {

/// $XDG_CACHE_HOME when it is an absolute path, else ~/.cache (HOME, else the password
/// database's home folder).
std::string UserCacheFolder();

/// Creates `dir` and its missing parents (0700); true when it is a folder now. errno is
/// left from the failing step.
bool MakeFolders(const std::string& dir);

}  // namespace pelmark
