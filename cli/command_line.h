// The options of pelmark-filter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filter/matching/pattern_set.h"
#include "filter/run/filter_run.h"

namespace pelmark {

/// What becomes of a binary file (a NUL byte in its first 64 KiB, or not readable as text).
enum class BinaryFiles {
    Binary,        ///< "binary file NAME matches" in place of its lines
    WithoutMatch,  ///< -I: not read, as if nothing matched
    Text,          ///< -a: read as text
};

/// A walk's choice of file names, in the order given: --include, --exclude, --exclude-dir
/// (grep's) and -g (ripgrep's, "!" to exclude).
struct WalkGlob {
    enum class Kind { Include, Exclude, ExcludeDir, Glob };
    Kind kind;
    std::string glob;
};

/// When colour escapes go into printed lines.
enum class ColourWhen { Auto, Always, Never };

struct CommandLine {
    FilterRequest request;              ///< criteria and encoding; the path is set per input
    std::vector<std::string> inputs;    ///< FILE operands in order; "-" is standard input
    bool walkCurrentFolder = false;     ///< -r without FILE: names relative to it, no "./"
    std::optional<std::string> output;  ///< --output=FILE
    bool stats = false;
    bool count = false;                ///< -c: only the number of kept lines
    bool quiet = false;                ///< -q: nothing printed; success at the first kept line
    bool lineNumbers = false;          ///< -n: each printed line after its number and a colon
    bool lineBuffered = false;         ///< --line-buffered: each kept line written as found
    bool recursive = false;            ///< -r: without FILE, the current folder is walked
    std::optional<bool> withFileName;  ///< -H (true) or -h (false); unset: by the inputs
    bool patternsGiven = false;        ///< PATTERN, -e or -f: `request` holds them
    PatternSet patterns;               ///< as given, before they join the criteria
    bool onlyMatching = false;         ///< -o: each matching part on a line of its own
    std::optional<std::string> label;  ///< --label: standard input's name
    BinaryFiles binaryFiles = BinaryFiles::Binary;
    bool noMessages = false;     ///< -s: no message for a file that cannot be read
    bool followLinks = false;    ///< -R: links beneath folders are followed
    bool oneFileSystem = false;  ///< folders on other file systems are not walked
    std::vector<WalkGlob> globs;
    bool filesWithMatches = false;         ///< -l: only the names of files with a kept line
    bool filesWithoutMatch = false;        ///< -L: only the names of files without one
    bool nullAfterName = false;            ///< --null: a NUL byte follows each file name
    std::optional<std::int64_t> maxCount;  ///< -m: kept lines read per file at most
    std::int64_t before = 0;               ///< -B: context lines before each kept line
    std::int64_t after = 0;                ///< -A: context lines after each kept line
    bool contextGiven = false;             ///< -A, -B or -C, even 0: groups get "--"
    ColourWhen colour = ColourWhen::Never;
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
/// `stdinIsTerminal`, or with -r the current folder is walked. Throws CommandLineError.
CommandLine ParseCommandLine(const std::vector<std::string>& args, bool stdinIsTerminal = true);

extern const char kUsage[];

}  // namespace pelmark
