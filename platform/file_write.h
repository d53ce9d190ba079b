// Writing files: the whole of a buffer through one descriptor, and the replacement of a
// file by a complete new one, so that a reader sees either the old or the new content.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace pelmark {

/// Writes all of `bytes` to `fd`, going on after short writes and after EINTR. Returns 0,
/// or the errno of the failed write (EIO for a write that wrote nothing).
int WriteAll(int fd, std::string_view bytes);

/// How ReplaceFile ended.
struct FileReplacement {
    enum class Step { Done, Create, Write, Rename };
    Step failed = Step::Done;  ///< the step that failed
    int error = 0;             ///< its errno
    std::string temporary;     ///< the temporary's name (removed again on failure)
    bool Ok() const { return failed == Step::Done; }
};

/// Writes `bytes` to a new file named `temporaryPattern` (ending in "XXXXXX", made unique
/// like mkstemp; put it in the target's folder) with permissions `mode`, flushes it to
/// the disk and renames it over `target`. Whatever fails, no temporary is left behind.
FileReplacement ReplaceFile(const std::string& target, std::string temporaryPattern,
                            std::string_view bytes, mode_t mode);

}  // namespace pelmark
