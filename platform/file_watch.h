// Waiting for a named file to change, as a reader that follows the name needs it: the
// open file grows or is cut, or the name comes to lead to another file or to none.
// inotify watches the open file and the folder of the name; where inotify is not to be
// had (no instance or watch left, a network file system whose writers are elsewhere, a
// name that is a link, or the switch forces it), the wait polls instead.
#pragma once

#include <cstdint>
#include <string>

#include "platform/unique_descriptor.h"

namespace pelmark {

class StopSignal;

struct FileWatchOptions {
    bool forcePolling = false;  ///< poll even where inotify is there (tests, odd file systems)
    int pollMilliseconds = 250;
};

/// What has become of a followed name, for a reader of the open file `fd`.
enum class NameChange {
    None,      ///< the name still leads to the open file, or to nothing while the open
               ///< file keeps a name elsewhere (renamed away: its writer may still add to it)
    Replaced,  ///< the name leads to another file
    Gone,      ///< the name leads to nothing and the open file has no name left
};

/// Looks at `path` (links followed) and at the open file `fd` now.
NameChange LookAtName(const std::string& path, int fd);

class FileWatch {
public:
    /// Watches the folder of `path`, a full path.
    FileWatch(std::string path, FileWatchOptions options = {});
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    /// Watches the open file `fd` (-1: none) from now on, in place of the one before.
    void WatchOpenFile(int fd);

    enum class Wake { Changed, Stopped };
    /// Waits until the open file or the name may have changed, or `stop` is raised.
    /// Changed may be said without a change (a poll tick, a lost event); the caller looks
    /// again. A change made since the last wait ended is not missed.
    Wake Wait(const StopSignal& stop);

    /// True when waits poll rather than follow inotify's events.
    bool Polls() const { return !inotify_; }

private:
    /// Adds the folder's watch if it has none (the folder may have come back).
    void WatchFolder();
    /// Reads the queued events; true when one may concern the open file or the name.
    bool TakeEvents();

    std::string path_;
    std::string folder_, name_;  ///< path_ cut at its last separator
    FileWatchOptions options_;
    UniqueDescriptor inotify_;    ///< none: every wait polls
    int folderWatch_ = -1;        ///< -1: not watched (yet, or any more); waits poll
    int fileWatch_ = -1;          ///< -1: no open file, or it could not be watched
    bool fileUnwatched_ = false;  ///< an open file is there but could not be watched
    bool nameIsLink_ = false;     ///< a link's target may change where no watch sees it
};

}  // namespace pelmark
