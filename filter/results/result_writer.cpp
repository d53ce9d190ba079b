#include "filter/results/result_writer.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <string_view>

#include "filter/results/line_store.h"
#include "filter/results/save_control.h"
#include "platform/failure.h"
#include "platform/file_access.h"
#include "platform/file_write.h"
#include "platform/held_signals.h"
#include "platform/standard_descriptors.h"
#include "platform/utf.h"

namespace pelmark {
namespace {

constexpr std::size_t kFlushAt = 1 << 20;
bool useUnnamedTemporaries = true;
// The watcher of the save this thread runs, if any (SaveLinesAsUtf8 with a SaveControl).
thread_local SaveControl* watcher = nullptr;

// One buffer out to `fd`, told to the watcher; 0, the errno of a failed write, or
// ECANCELED when the watcher asked to stop.
int Flush(int fd, const std::string& buffer) {
    if (const int error = WriteAll(fd, buffer); error != 0) return error;
    if (!watcher) return 0;
    watcher->bytesDone.fetch_add(buffer.size(), std::memory_order_relaxed);
    return StopAsked(&watcher->stop) ? ECANCELED : 0;
}

// The file's text, in slices, to `fd`; 0, or the errno of the write that failed.
int WriteLines(int fd, const LineStore& lines) {
    std::string buffer = "\xEF\xBB\xBF";
    buffer.reserve(kFlushAt + 4096);
    const std::size_t count = lines.Count();
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) buffer += "\r\n";
        // Long lines go out in slices cut between characters, so the buffer stays small.
        std::string_view line = lines.LineBytes(i);
        while (!line.empty()) {
            std::size_t take = std::min(line.size(), kFlushAt);
            while (take < line.size() && (static_cast<unsigned char>(line[take]) & 0xC0) == 0x80)
                ++take;
            AppendWtf8AsUtf8(buffer, line.substr(0, take));
            line.remove_prefix(take);
            if (buffer.size() >= kFlushAt) {
                if (const int error = Flush(fd, buffer); error != 0) return error;
                buffer.clear();
            }
        }
    }
    return Flush(fd, buffer);
}

// The errno of closing `fd`, or `error` when that came first. EINTR leaves it closed.
int ClosedAfter(int fd, int error) {
    const int closing = ::close(fd) == 0 || errno == EINTR ? 0 : errno;
    return error != 0 ? error : closing;
}

// Nothing of the file's size may pass the limit the process was given (ulimit -f): the
// writes past it would fail after the first part of the file was written over.
int SizeLimitError(off_t end) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    return static_cast<std::uint64_t>(end) > limit.rlim_cur ? EFBIG : 0;
}

// ---- the named temporary file that a signal must not leave behind -----------------------

// Written before the name exists and cleared after it is gone; read by the signal handler,
// which removes the file only when the name still leads to the same inode.
std::atomic<bool> pendingSet{false};
char pendingPath[PATH_MAX + 32];
dev_t pendingDevice;
ino_t pendingInode;
static_assert(std::atomic<bool>::is_always_lock_free);

void SetPending(const std::string& path, int fd) {
    struct stat st;
    if (path.size() >= sizeof pendingPath || ::fstat(fd, &st) != 0) return;
    std::memcpy(pendingPath, path.c_str(), path.size() + 1);
    pendingDevice = st.st_dev;
    pendingInode = st.st_ino;
    pendingSet.store(true);
}

void ClearPending() { pendingSet.store(false); }

extern "C" void RemovePendingOnSignal(int signal) {
    const int savedErrno = errno;
    struct stat st;
    if (pendingSet.load() && ::lstat(pendingPath, &st) == 0 && st.st_dev == pendingDevice &&
        st.st_ino == pendingInode)
        ::unlink(pendingPath);
    errno = savedErrno;
    // The handler was reset to the default on entry; the signal, blocked until this
    // returns, then ends the program as it would have without us.
    ::raise(signal);
}

// ---- where a path leads ------------------------------------------------------------------

struct Destination {
    std::string target;       ///< the file at the end of every link (may not exist)
    bool exists = false;      ///< `target` exists
    bool viaLink = false;     ///< a symbolic link was followed
    bool descriptor = false;  ///< names an open descriptor through a /proc fd folder
    int ownDescriptor = -1;   ///< that descriptor, when it is one of this process
    int error = 0;            ///< ELOOP when the links never end
};

bool AllDigits(std::string_view s) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// "/proc/<pid>/fd" or "/proc/<pid>/task/<tid>/fd": the folder of a process's descriptors.
bool IsDescriptorFolder(const std::string& path, bool& ofThisProcess) {
    constexpr std::string_view proc = "/proc/";
    if (path.rfind(proc, 0) != 0 || path.size() < 3 || path.compare(path.size() - 3, 3, "/fd"))
        return false;
    const std::string_view middle =
        std::string_view(path).substr(proc.size(), path.size() - proc.size() - 3);
    const auto slash = middle.find('/');
    const std::string_view pid = middle.substr(0, slash);
    if (!AllDigits(pid)) return false;
    if (slash != std::string_view::npos) {
        const std::string_view rest = middle.substr(slash);
        if (rest.rfind("/task/", 0) != 0 || !AllDigits(rest.substr(6))) return false;
    }
    ofThisProcess = std::stol(std::string(pid)) == static_cast<long>(::getpid());
    return true;
}

// Follows the path one component at a time, as the system would, noting a descriptor
// folder on the way. A missing component ends the walk.
Destination Resolve(const std::string& path) {
    Destination d;
    std::deque<std::string> todo;
    auto push = [&todo](const std::string& text, bool front) {
        std::deque<std::string> parts;
        std::size_t at = 0;
        while (at <= text.size()) {
            const auto slash = text.find('/', at);
            const auto end = slash == std::string::npos ? text.size() : slash;
            if (end > at) parts.emplace_back(text.substr(at, end - at));
            at = end + 1;
        }
        if (front)
            todo.insert(todo.begin(), parts.begin(), parts.end());
        else
            todo.insert(todo.end(), parts.begin(), parts.end());
    };
    std::string resolved;  // "" stands for "/"
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd)) push(cwd, false);
    }
    push(path, false);
    int links = 0;
    while (!todo.empty()) {
        const std::string part = todo.front();
        todo.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            resolved.erase(std::min(resolved.size(), resolved.rfind('/')));
            continue;
        }
        bool own = false;
        if (todo.empty() && AllDigits(part) && IsDescriptorFolder(resolved, own)) {
            d.descriptor = true;
            if (own) d.ownDescriptor = std::stoi(part);
        }
        const std::string next = resolved + "/" + part;
        struct stat st;
        if (::lstat(next.c_str(), &st) != 0) {
            d.target = next;
            for (const std::string& rest : todo) d.target += "/" + rest;
            return d;
        }
        if (S_ISLNK(st.st_mode) && !d.descriptor) {
            // As the system counts: a loop of links names nothing, and stays as it is.
            if (++links > 40) {
                d.error = ELOOP;
                return d;
            }
            char link[PATH_MAX];
            const ssize_t n = ::readlink(next.c_str(), link, sizeof link - 1);
            if (n > 0) {
                d.viaLink = true;
                link[n] = '\0';
                if (link[0] == '/') resolved.clear();
                push(link, true);
                continue;
            }
        }
        resolved = next;
    }
    d.target = resolved.empty() ? "/" : resolved;
    d.exists = true;
    return d;
}

std::string FolderOf(const std::string& target) {
    const auto slash = target.rfind('/');
    return slash == 0 ? "/" : target.substr(0, slash);
}

// ---- the ways of writing -----------------------------------------------------------------

void WriteAndClose(int fd, const LineStore& lines) {
    if (const int error = ClosedAfter(fd, WriteLines(fd, lines)); error != 0)
        throw SaveWriteFailure(error);
}

// The size of the file WriteLines writes: a lone surrogate's three bytes become the three
// of U+FFFD.
std::uint64_t FileSizeFor(const LineStore& lines) {
    const std::size_t count = lines.Count();
    std::uint64_t size = 3 + (count > 0 ? 2 * (count - 1) : 0);
    for (std::size_t i = 0; i < count; ++i) size += lines.LineBytes(i).size();
    return size;
}

// Overwrites a regular file from the descriptor's position (its start when just opened)
// and cuts what is left of the old content after it. The space is reserved first, so that
// a full disk fails before anything of the file changes.
void OverwriteRegularFile(int fd, const LineStore& lines) {
    struct stat before;
    const bool sized = ::fstat(fd, &before) == 0;
    const off_t start = std::max<off_t>(::lseek(fd, 0, SEEK_CUR), 0);
    const auto size = static_cast<off_t>(FileSizeFor(lines));
    int reserved = SizeLimitError(start + size);
    if (reserved == 0)
        reserved = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, start, size) == 0 ? 0 : errno;
    // A file system without fallocate: the library's way, which keeps the bytes there but
    // may have made the file longer by the time it fails.
    if (reserved == EOPNOTSUPP) reserved = ::posix_fallocate(fd, start, size);
    if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) {
        // Back to the old length; should that fail too, the reservation's is reported.
        [[maybe_unused]] const int restored = sized ? ::ftruncate(fd, before.st_size) : 0;
        ::close(fd);
        throw SaveWriteFailure(reserved);
    }
    // Cut where the writing ended, whatever the reckoning of the size said.
    int error = WriteLines(fd, lines);
    const off_t end = error == 0 ? ::lseek(fd, 0, SEEK_CUR) : -1;
    if (error == 0 && (end < 0 || ::ftruncate(fd, end) != 0)) error = errno;
    error = ClosedAfter(fd, error);
    if (error != 0) throw SaveWriteFailure(error);
}

// Through a descriptor the program already holds, at its position. A regular file open
// for writing without appending is cut after the new text, as a file written in place is:
// its old bytes never stay behind the new ones.
void WriteThroughDescriptor(const std::string& path, int descriptor, const LineStore& lines) {
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        throw Failure(CannotCreateMessage(path, EBADF));
    const int fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) throw Failure(CannotCreateMessage(path, errno));
    struct stat st;
    if (!(flags & O_APPEND) && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        return OverwriteRegularFile(fd, lines);
    WriteAndClose(fd, lines);
}

// Writes over the target. A pipe is opened without waiting for a reader.
void WriteInPlace(const std::string& path, const std::string& target, bool create,
                  const LineStore& lines) {
    const int flags = O_WRONLY | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0);
    const int fd = ::open(target.c_str(), flags, 0666);
    struct stat st;
    if (fd < 0) {
        if (errno == ENXIO && ::stat(target.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
            throw Failure(u"Cannot create file \"" + Utf8ToUtf16Lossy(FullPathOf(path)) +
                          u"\". No program is reading from the pipe");
        throw Failure(CannotCreateMessage(path, errno));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return OverwriteRegularFile(fd, lines);
    WriteAndClose(fd, lines);
}

std::string RandomSaveName(const std::string& folder) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 random{std::random_device{}()};
    std::string name = folder + (folder == "/" ? "" : "/") + ".pelmark-save-";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

// A temporary file in `folder`: unnamed where the file system allows it, so that nothing
// is left behind whatever happens; otherwise named and known to the signal handler.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& folder, mode_t mode) : folder_(folder) {
        if (useUnnamedTemporaries)
            fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd_ >= 0) return;
        path_ = folder + (folder == "/" ? "" : "/") + ".pelmark-save-XXXXXX";
        // A signal between creating the file and making it known would leave it behind.
        const HeldSignals held;
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            error_ = errno;
            path_.clear();
            return;
        }
        SetPending(path_, fd_);
        ::fchmod(fd_, mode);
    }
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
        ClearPending();
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }
    int error() const { return error_; }

    /// Puts the synced file in place of `target`; throws Failure.
    void Replace(const std::string& path, const std::string& target) {
        if (::fsync(fd_) != 0) throw SaveWriteFailure(errno);
        if (path_.empty()) GiveName();
        if (::rename(path_.c_str(), target.c_str()) != 0)
            throw Failure(CannotCreateMessage(path, errno));
        path_.clear();
    }

private:
    // An unnamed file gets a hidden name just before the rename.
    void GiveName() {
        const std::string viaProc = "/proc/self/fd/" + std::to_string(fd_);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = RandomSaveName(folder_);
            SetPending(name, fd_);
            if (::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ||
                ::linkat(AT_FDCWD, viaProc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) ==
                    0) {
                path_ = std::move(name);
                return;
            }
            const int error = errno;
            ClearPending();
            if (error != EEXIST) throw SaveWriteFailure(error);
        }
        throw SaveWriteFailure(EEXIST);
    }

    std::string folder_;
    std::string path_;  ///< empty while the file has no name
    int fd_ = -1;
    int error_ = 0;
};

// A sticky folder lets only the owners of the folder and of the file rename over it.
bool RenameForbiddenBySticky(const std::string& folder, const struct stat& file) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !(st.st_mode & S_ISVTX)) return false;
    const uid_t me = ::geteuid();
    return me != 0 && me != st.st_uid && me != file.st_uid;
}

}  // namespace

void SaveLinesAsUtf8(const std::string& path, const LineStore& lines) {
    if (path.empty()) throw Failure(CannotCreateMessage(path, ENOENT));
    // The path as its message shows it: absolute and lexically normalised ("a/../b" is b).
    const std::string full = FullPathOf(path);
    // A name ending in "/" names a folder, never the file before the slash.
    if (full.size() > 1 && full.back() == '/') {
        struct stat st;
        const int error = ::stat(full.c_str(), &st) == 0 || errno == ENOENT ? EISDIR : errno;
        throw Failure(CannotCreateMessage(path, error));
    }
    const Destination d = Resolve(full);
    if (d.error != 0) throw Failure(CannotCreateMessage(path, d.error));
    // A standard descriptor the caller had closed holds /dev/null only as a stand-in.
    if (IsStandInDescriptor(d.ownDescriptor))
        throw Failure(u"Cannot write to " + StandardDescriptorName(d.ownDescriptor) + u". " +
                      SystemErrorText(EBADF));
    if (d.ownDescriptor >= 0) return WriteThroughDescriptor(path, d.ownDescriptor, lines);
    if (d.descriptor) return WriteInPlace(path, d.target, false, lines);
    // The missing target of a link is created where the link points.
    if (!d.exists && d.viaLink) return WriteInPlace(path, d.target, true, lines);

    // The target must be writable as it stands (a read-only file is not replaced), and a
    // new file gets the permissions the user's umask gives.
    const std::string folder = FolderOf(d.target);
    struct stat existing;
    const bool exists = d.exists && ::stat(d.target.c_str(), &existing) == 0;
    mode_t mode;
    if (exists) {
        if (S_ISDIR(existing.st_mode)) throw Failure(CannotCreateMessage(path, EISDIR));
        if (!S_ISREG(existing.st_mode)) return WriteInPlace(path, d.target, false, lines);
        const int probe = ::open(d.target.c_str(), O_WRONLY | O_CLOEXEC);
        if (probe < 0) throw Failure(CannotCreateMessage(path, errno));
        ::close(probe);
        // A replace would cut the other links off, or could not be renamed into place.
        if (existing.st_nlink > 1 || RenameForbiddenBySticky(folder, existing))
            return WriteInPlace(path, d.target, false, lines);
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    TemporaryFile temp(folder, mode);
    if (temp.fd() < 0) {
        // No temporary here (a folder the user cannot write to): a file that is writable
        // itself is written in place.
        if (exists) return WriteInPlace(path, d.target, false, lines);
        throw Failure(CannotCreateMessage(path, temp.error()));
    }
    if (exists && ::fchown(temp.fd(), existing.st_uid, existing.st_gid) != 0) {
        // Keeping the owner needs privileges; the content matters more.
    }
    if (const int error = WriteLines(temp.fd(), lines); error != 0) throw SaveWriteFailure(error);
    temp.Replace(path, d.target);
}

void SaveLinesAsUtf8(const std::string& path, const LineStore& lines, SaveControl& control) {
    control.bytesTotal.store(FileSizeFor(lines));
    watcher = &control;
    struct Unwatch {
        ~Unwatch() { watcher = nullptr; }
    } unwatch;
    try {
        SaveLinesAsUtf8(path, lines);
    } catch (const Failure&) {
        // A write cut short by the stop reports itself as a write error.
        if (StopAsked(&control.stop)) throw Stopped{};
        throw;
    }
    if (StopAsked(&control.stop) && control.bytesDone.load() < control.bytesTotal.load())
        throw Stopped{};
}

void detail::UseUnnamedTemporaries(bool use) { useUnnamedTemporaries = use; }

void InstallSaveSignalCleanup() {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction current;
        if (::sigaction(signal, nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) continue;
        struct sigaction action = {};
        action.sa_handler = RemovePendingOnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace pelmark
