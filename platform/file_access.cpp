#include "platform/file_access.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/failure.h"
#include "platform/utf.h"

namespace pelmark {

std::string FullPathOf(const std::string& path) {
    if (path.empty()) return path;
    std::filesystem::path p(path);
    if (p.is_relative()) {
        std::error_code ec;
        const auto cwd = std::filesystem::current_path(ec);
        if (!ec) p = cwd / p;
    }
    return p.lexically_normal().string();
}

std::u16string SystemErrorText(int error) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return Utf8ToUtf16Lossy(text);
}

std::int64_t FileSizeOf(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(FullPathOf(path).c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::u16string CannotOpenMessage(const std::string& path, int error) {
    return u"Cannot open file \"" + Utf8ToUtf16Lossy(FullPathOf(path)) + u"\". " +
           SystemErrorText(error);
}

std::u16string CannotCreateMessage(const std::string& path, int error) {
    return u"Cannot create file \"" + Utf8ToUtf16Lossy(FullPathOf(path)) + u"\". " +
           SystemErrorText(error);
}

namespace {

// /dev/null is the one device that reads like a file: it ends at once, so "< /dev/null"
// gives an empty input as it does for other commands.
bool IsNullDevice(const struct stat& st) {
    struct stat null;
    return S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
           st.st_rdev == null.st_rdev;
}

}  // namespace

InputFile::InputFile(const std::string& path) {
    if (path.empty()) throw Failure(CannotOpenMessage(path, ENOENT));
    // The path is expanded as the message shows it: "nodir/../a.txt" opens a.txt.
    // Without O_NONBLOCK, opening a pipe that nobody writes to would wait forever.
    path_ = FullPathOf(path);
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) throw Failure(CannotOpenMessage(path, errno));
    Accept(path);
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

InputFile::InputFile(int descriptor, const std::string& name) {
    path_ = name;
    // A copy shares the offset, so reading goes on where the caller left the file, and the
    // status flags stay as they are: other processes may share them.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0) throw Failure(CannotOpenMessage(name, errno));
    if ((flags & O_ACCMODE) == O_WRONLY) throw Failure(CannotOpenMessage(name, EBADF));
    fd_ = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    if (fd_ < 0) throw Failure(CannotOpenMessage(name, errno));
    Accept(name);
    if (regular_) {
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        start_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    }
}

UniqueDescriptor OpenFolderEntry(int folder, const char* entry) {
    return UniqueDescriptor(
        ::openat(folder, entry, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
}

InputFile::InputFile(UniqueDescriptor descriptor, const std::string& name, std::uint64_t size)
    : path_(name), fd_(descriptor.Release()), regular_(true), statusSize_(size) {
    // O_NONBLOCK stays: a regular file never waits anyway. A file that takes several reads
    // is read faster with a larger read-ahead; for a small one the advice costs more than
    // it saves.
    constexpr std::uint64_t kAdviseFrom = 1 << 20;
    if (size >= kAdviseFrom) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void InputFile::Accept(const std::string& path) {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        throw Failure(CannotOpenMessage(path, error));
    }
    // A terminal ends when the user types the end-of-file key, as it does for other commands.
    // A socket can only be handed over (standard input of a service); it reads like a pipe.
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode) &&
        !IsNullDevice(st) && !::isatty(fd_)) {
        ::close(fd_);
        fd_ = -1;
        // A folder fails as it does everywhere; a device such as /dev/zero would never end.
        if (S_ISDIR(st.st_mode)) throw Failure(CannotOpenMessage(path, EISDIR));
        throw Failure(u"Cannot open file \"" + Utf8ToUtf16Lossy(FullPathOf(path)) +
                      u"\". Not a regular file");
    }
    regular_ = S_ISREG(st.st_mode);
}

namespace {

FileStatus StatusFrom(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) return {};
    return {static_cast<std::uint64_t>(info.st_size), static_cast<std::uint64_t>(info.st_dev),
            static_cast<std::uint64_t>(info.st_ino), true};
}

}  // namespace

FileStatus FileStatusAt(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return {};
    return StatusFrom(info);
}

FileStatus FileStatusOf(int fd) {
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0) return {};
    return StatusFrom(info);
}

bool SameFile(const FileStatus& a, const FileStatus& b) {
    return a.regular && b.regular && a.device == b.device && a.inode == b.inode;
}

int OpenError(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(FullPathOf(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::uint64_t InputFile::Size() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0 || st.st_size < 0) return 0;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    return size > start_ ? size - start_ : 0;
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t InputFile::Read(char* buffer, std::size_t size) {
    return ReadFully(buffer, size, std::nullopt);
}

std::size_t InputFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) {
    return ReadFully(buffer, size, offset);
}

void InputFile::AwaitInput() const {
    if (stop_ && !regular_) AwaitReadable();
}

void InputFile::AwaitReadable() const {
    for (;;) {
        if (StopAsked(stop_)) throw Stopped{};
        pollfd ready{fd_, POLLIN, 0};
        // Bytes, the end, or an error to read; a signal lets the caller try again too.
        if (::poll(&ready, 1, stop_ ? 100 : -1) != 0) return;
    }
}

std::size_t InputFile::ReadFully(char* buffer, std::size_t size,
                                 std::optional<std::uint64_t> offset) {
    std::size_t done = 0;
    while (done < size) {
        if (!offset) AwaitInput();
        const ssize_t got = offset ? ::pread(fd_, buffer + done, size - done,
                                             static_cast<off_t>(start_ + *offset + done))
                                   : ::read(fd_, buffer + done, size - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            // A descriptor handed over may be non-blocking; its data comes all the same. A
            // regular file that would wait (as /proc/kmsg) may never have more: it fails.
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && !regular_) {
                AwaitReadable();
                continue;
            }
            ThrowReadError(errno);
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
        if (offset) continue;
        readTo_ += static_cast<std::uint64_t>(got);
        // A regular file stops a read short only at its end: where its status put the end
        // just before, the read that would return nothing is spared (bytes appended after
        // this read would be missed by it as well).
        if (done < size && statusSize_ && readTo_ == *statusSize_) break;
    }
    return done;
}

void InputFile::ThrowReadError(int error) const {
    throw Failure(u"Stream read error on \"" + Utf8ToUtf16Lossy(FullPathOf(path_)) + u"\". " +
                  SystemErrorText(error));
}

std::size_t InputFile::ReadSome(char* buffer, std::size_t size) {
    for (;;) {
        AwaitInput();
        const ssize_t got = ::read(fd_, buffer, size);
        if (got >= 0) {
            readTo_ += static_cast<std::uint64_t>(got);
            return static_cast<std::size_t>(got);
        }
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && !regular_) {
            AwaitReadable();
            continue;
        }
        ThrowReadError(errno);
    }
}

}  // namespace pelmark
