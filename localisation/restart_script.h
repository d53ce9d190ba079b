// The script the language window leaves in the data folder to start the program anew
// after it has ended. No Qt here.
#pragma once

#include <string>

namespace pelmark {

/// The name of the script in the data folder.
inline constexpr char kRestartScriptName[] = "start.sh";

/// `text` as one word of a POSIX shell command line, in single quotes; a quote inside
/// becomes '\''. No character of `text` is interpreted by the shell.
std::string QuoteForShell(const std::string& text);

/// The script's text: "#!/bin/sh", two comment lines, "sleep 1", and the program path
/// quoted as one word. A path that does not start with '/' gets "./" in front so that it
/// cannot be read as an option. The path's bytes are kept as they are; every line ends
/// with a line feed.
std::string RestartScriptText(const std::string& programPath);

/// Writes RestartScriptText(programPath) to `dataFolder` + kRestartScriptName (a '/' is
/// added to the folder when missing), replacing any file there, and returns the script's
/// path. Throws Failure "Cannot create file "<path>". <system text>" or "Stream write
/// error".
std::string WriteRestartScript(const std::string& dataFolder, const std::string& programPath);

}  // namespace pelmark
