// Writes kept lines as a UTF-8 file: byte-order mark, CR LF between lines, none after the
// last, each lone surrogate as U+FFFD.
//
// An existing file is replaced only once the new content is completely on disk: the text
// goes to an unnamed temporary file in the same folder (a hidden named one where the file
// system has no unnamed files), which is synced and renamed over the target at the end, so
// a failed write (a full disk) leaves the previous file as it was. The target is written
// in place (truncated, then written) where a replace would do harm or cannot be made: a
// device or a pipe, a path naming an open descriptor (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N: written through that descriptor, nothing truncated), a file with more
// than one hard link, a file in a folder where no temporary can be made or where it could
// not be renamed over the file (a sticky folder), and the missing target of a link.
#pragma once

#include <string>

#include "platform/failure.h"

namespace pelmark {

class LineStore;
struct SaveControl;

/// A save whose text could not be written out (a full disk, a file too large for the
/// process's limit, a failed sync). Its message is "Stream write error"; `error` is the
/// system's reason, for messages that name the file.
class SaveWriteFailure : public Failure {
public:
    explicit SaveWriteFailure(int error) : Failure(u"Stream write error"), error(error) {}
    int error;
};

/// Throws Failure "Cannot create file "%s". %s", or SaveWriteFailure.
void SaveLinesAsUtf8(const std::string& path, const LineStore& lines);

/// The same, watched from another thread: counts the bytes written into `control` and
/// throws Stopped once its stop is set (the previous file stays whole, no temporary stays).
void SaveLinesAsUtf8(const std::string& path, const LineStore& lines, SaveControl& control);

/// Makes SIGTERM, SIGINT and SIGHUP remove a named temporary file of a save under way
/// before the program ends as the signal demands. Signals that are ignored stay ignored,
/// and handlers the program set itself are kept. Call once at start-up.
void InstallSaveSignalCleanup();

namespace detail {
/// Tests turn unnamed temporaries off to exercise the named ones that file systems
/// without them get.
void UseUnnamedTemporaries(bool use);
}  // namespace detail

}  // namespace pelmark
