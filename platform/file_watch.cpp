#include "platform/file_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/stop_signal.h"

namespace pelmark {

namespace {

constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;

/// True when the folder lies on a file system whose files other machines may change:
/// inotify sees only what this machine does there.
bool OnSharedFileSystem(const std::string& folder) {
    struct statfs fs;
    if (::statfs(folder.c_str(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x65735546:  // FUSE (sshfs and the like)
        case 0x01021997:  // 9P
        case 0x00C36400:  // Ceph
        case 0x5346414F:  // AFS
            return true;
        default:
            return false;
    }
}

}  // namespace

NameChange LookAtName(const std::string& path, int fd) {
    struct stat open, named;
    if (::fstat(fd, &open) != 0) return NameChange::Gone;
    if (::stat(path.c_str(), &named) != 0) {
        return open.st_nlink == 0 ? NameChange::Gone : NameChange::None;
    }
    if (named.st_dev == open.st_dev && named.st_ino == open.st_ino) return NameChange::None;
    return NameChange::Replaced;
}

FileWatch::FileWatch(std::string path, FileWatchOptions options)
    : path_(std::move(path)), options_(options) {
    const auto slash = path_.rfind('/');
    folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
    name_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    struct stat st;
    nameIsLink_ = ::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    // EMFILE (the user's instances are used up) and ENOSYS leave the waits to polling.
    if (!options_.forcePolling && !OnSharedFileSystem(folder_))
        inotify_ = UniqueDescriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    WatchFolder();
}

void FileWatch::WatchFolder() {
    if (!inotify_ || folderWatch_ >= 0) return;
    folderWatch_ = ::inotify_add_watch(inotify_.Get(), folder_.c_str(), kFolderEvents);
}

void FileWatch::WatchOpenFile(int fd) {
    if (!inotify_) return;
    if (fileWatch_ >= 0) ::inotify_rm_watch(inotify_.Get(), fileWatch_);
    fileWatch_ = -1;
    fileUnwatched_ = false;
    if (fd < 0) return;
    // The watch goes on the open file itself, found through its descriptor, so a name that
    // has meanwhile come to lead elsewhere cannot put it on the wrong file.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    fileWatch_ = ::inotify_add_watch(inotify_.Get(), self.c_str(), kFileEvents);
    fileUnwatched_ = fileWatch_ < 0;
}

bool FileWatch::TakeEvents() {
    alignas(inotify_event) char buffer[8192];
    bool relevant = false;
    for (;;) {
        const ssize_t got = ::read(inotify_.Get(), buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            return relevant;  // EAGAIN: the queue is empty
        }
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            if (event.mask & IN_Q_OVERFLOW) {
                relevant = true;  // events were lost; look at everything again
            } else if (event.wd == folderWatch_ && folderWatch_ >= 0) {
                if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                    // The folder itself went: its watch is gone, waits poll until it is back.
                    if (event.mask & IN_IGNORED) folderWatch_ = -1;
                    relevant = true;
                } else if (event.len > 0 && name_ == name) {
                    relevant = true;
                }
            } else if (event.wd == fileWatch_ && fileWatch_ >= 0) {
                if (event.mask & IN_IGNORED) fileWatch_ = -1, fileUnwatched_ = true;
                relevant = true;
            }
            // Anything else is for a watch removed before (its IN_IGNORED) and is dropped.
        }
    }
}

FileWatch::Wake FileWatch::Wait(const StopSignal& stop) {
    for (;;) {
        WatchFolder();
        const bool polls = !inotify_ || folderWatch_ < 0 || fileUnwatched_ || nameIsLink_;
        pollfd entries[2] = {{stop.Descriptor(), POLLIN, 0}, {inotify_.Get(), POLLIN, 0}};
        const int count = ::poll(entries, inotify_ ? 2 : 1, polls ? options_.pollMilliseconds : -1);
        if (count < 0) {
            if (errno == EINTR) continue;
            return Wake::Changed;  // look again rather than spin on a failing poll
        }
        if (entries[0].revents) return Wake::Stopped;
        if (count == 0) return Wake::Changed;  // a poll tick
        if (TakeEvents()) return Wake::Changed;
    }
}

}  // namespace pelmark
