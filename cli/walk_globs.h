// Which files and folders a run reads, by the globs of --include, --exclude, --exclude-dir
// (grep's) and -g (ripgrep's).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"

namespace pelmark {

class WalkGlobs {
public:
    explicit WalkGlobs(std::vector<WalkGlob> globs) : globs_(std::move(globs)) {}

    bool Empty() const { return globs_.empty(); }

    /// A file beneath a walked folder, by its path below that folder.
    bool TakesFile(std::string_view relative) const;
    /// A folder beneath a walked folder.
    bool TakesFolder(std::string_view relative) const;
    /// A FILE or folder operand: grep's globs match its name or any part of it after a "/";
    /// -g does not apply to operands.
    bool TakesOperand(std::string_view name, bool folder) const;

private:
    /// grep: the last of --include and --exclude that matches decides; when none matches,
    /// the file is taken unless the first of them is --include.
    bool GrepTakes(std::string_view name, bool operand) const;
    /// ripgrep: the last -g that matches decides ("!" excludes); when none matches, a file
    /// is taken unless some -g includes.
    bool GlobTakes(std::string_view relative, bool folder) const;

    std::vector<WalkGlob> globs_;
};

}  // namespace pelmark
