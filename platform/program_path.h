// Where the running program lies.
#pragma once

#include <string>

namespace pelmark {

/// Full path of the running program file (/proc/self/exe); empty when unknown.
std::string RunningProgramPath();

/// The folder part of `path` with a trailing '/' ("/opt/x/pelmark" -> "/opt/x/");
/// "" for a bare name.
std::string FolderOf(const std::string& path);

/// The folder of the window program's resources (its Languages folder and license.txt),
/// with a trailing '/', for the program in `programFolder`: that folder itself when they
/// lie beside the program (a build tree), else the data folder of the installed program
/// (PREFIX/share/pelmark/ for PREFIX/lib/.../pelmark/) when they lie there, else again the
/// program's folder.
std::string ResourceFolderOf(const std::string& programFolder);

}  // namespace pelmark
