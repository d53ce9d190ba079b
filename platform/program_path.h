// Where the running program lies.
#pragma once

#include <string>

namespace pelmark {

/// Full path of the running program file (/proc/self/exe); empty when unknown.
std::string RunningProgramPath();

/// The folder part of `path` with a trailing '/' ("/opt/x/pelmark" -> "/opt/x/");
/// "" for a bare name.
std::string FolderOf(const std::string& path);

}  // namespace pelmark
