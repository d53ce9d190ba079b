// The files a run reads: FILE operands in their order, and the regular files beneath each
// folder in byte order of their names.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pelmark {

struct WalkedInput {
    std::string name;   ///< as printed and opened: the operand, or the folder's path and "/"
    int error = 0;      ///< errno when the input cannot be read or its folder listed
    bool loop = false;  ///< a folder already being walked above itself: it is not walked again
    /// For a regular file beneath a walked folder: that folder, open while the visit lasts,
    /// and the file's name in it. The file is opened there, not by `name` from the current
    /// folder. -1 for an operand.
    int folder = -1;
    const char* entry = nullptr;
};

/// What a walk was asked and what it found.
struct WalkPlan {
    bool sawFolder = false;  ///< some operand was a folder (names are then printed)
};

class WalkGlobs;

/// What a walk leaves out or follows, beyond what it always does.
struct WalkOptions {
    const WalkGlobs* globs = nullptr;  ///< null: every file and folder is taken
    bool followLinks = false;          ///< links beneath folders are followed (loops are caught)
    bool oneFileSystem = false;        ///< folders on another file system are not walked
};

/// Calls `visit` for each input in order, until it returns false. An operand that is a
/// folder (links followed) is walked; beneath it, symbolic links are neither followed nor
/// read, and only regular files are visited (by their folder and entry). "-" is passed on as it is.
/// With `currentFolder`, the current folder is walked and names are relative to it.
/// A link followed beneath a folder to a regular file is visited as an operand is, by its name.
void WalkInputs(const std::vector<std::string>& operands, bool currentFolder,
                const WalkOptions& options, const std::function<bool(const WalkedInput&)>& visit);

/// True when `operand` names a folder (links followed).
bool IsFolderOperand(const std::string& operand);

}  // namespace pelmark
