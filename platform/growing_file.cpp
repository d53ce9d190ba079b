#include "platform/growing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/failure.h"
#include "platform/file_access.h"
#include "platform/stop_signal.h"
#include "platform/utf.h"

namespace pelmark {

namespace {

using Event = GrowingRead::Event;

/// Opens `path` without waiting on a pipe; none with errno set.
UniqueDescriptor OpenForReading(const std::string& path) {
    return UniqueDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

UniqueDescriptor OpenOrThrow(const std::string& path) {
    UniqueDescriptor file = OpenForReading(FullPathOf(path));
    if (!file) throw Failure(CannotOpenMessage(path, errno));
    return file;
}

bool IsRegular(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

std::uint64_t SizeOf(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

}  // namespace

GrowingFile::GrowingFile(const std::string& path, const StopSignal& stop,
                         GrowingFileOptions options)
    : GrowingFile(OpenOrThrow(path), 0, path, stop, std::move(options)) {}

GrowingFile::GrowingFile(UniqueDescriptor file, std::uint64_t offset, const std::string& path,
                         const StopSignal& stop, GrowingFileOptions options)
    : path_(FullPathOf(path)),
      stop_(stop),
      options_(std::move(options)),
      watch_(path_, options_.watch) {
    Accept(file, path);
    Follow(std::move(file), offset);
}

void GrowingFile::Accept(const UniqueDescriptor& file, const std::string& path) const {
    if (!file) throw Failure(CannotOpenMessage(path, EBADF));
    struct stat st;
    if (::fstat(file.Get(), &st) != 0) throw Failure(CannotOpenMessage(path, errno));
    if (S_ISREG(st.st_mode)) return;
    if (S_ISDIR(st.st_mode)) throw Failure(CannotOpenMessage(path, EISDIR));
    throw Failure(u"Cannot open file \"" + Utf8ToUtf16Lossy(path_) + u"\". Not a regular file");
}

UniqueDescriptor GrowingFile::OpenName() const {
    UniqueDescriptor file = OpenForReading(path_);
    // Something else under the name (a pipe, a folder) is waited past like a missing file.
    if (file && !IsRegular(file.Get())) return {};
    return file;
}

void GrowingFile::Follow(UniqueDescriptor file, std::uint64_t offset) {
    file_ = std::move(file);
    offset_ = offset;
    watch_.WatchOpenFile(file_.Get());
}

bool GrowingFile::AwaitChange() {
    if (options_.beforeWait) options_.beforeWait();
    return watch_.Wait(stop_) == FileWatch::Wake::Changed;
}

GrowingRead GrowingFile::Read(char* buffer, std::size_t capacity) {
    for (;;) {
        if (!file_) {
            if (UniqueDescriptor file = OpenName()) {
                Follow(std::move(file));
                return {Event::NewFile, 0};
            }
            if (!AwaitChange()) return {Event::Stopped, 0};
            continue;
        }
        const ssize_t got = ::pread(file_.Get(), buffer, capacity, static_cast<off_t>(offset_));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw Failure(u"Stream read error on \"" + Utf8ToUtf16Lossy(path_) + u"\". " +
                          SystemErrorText(errno));
        }
        if (got > 0) {
            offset_ += static_cast<std::uint64_t>(got);
            return {Event::Data, static_cast<std::size_t>(got)};
        }
        // At the end of the open file: cut, replaced, gone, or waiting for more.
        if (SizeOf(file_.Get()) < offset_) {
            offset_ = 0;
            return {Event::Truncated, 0};
        }
        switch (LookAtName(path_, file_.Get())) {
            case NameChange::Replaced:
                // Read to its end just now; what a writer adds to it from here on is lost,
                // as it is for every follower of a name.
                if (SizeOf(file_.Get()) > offset_) continue;
                if (UniqueDescriptor file = OpenName()) {
                    Follow(std::move(file));
                    return {Event::NewFile, 0};
                }
                Follow({});  // the new file cannot be read yet: wait for it as for none
                break;
            case NameChange::Gone:
                if (SizeOf(file_.Get()) > offset_) continue;
                Follow({});
                return {Event::Removed, 0};
            case NameChange::None:
                if (!AwaitChange()) return {Event::Stopped, 0};
                break;
        }
    }
}

}  // namespace pelmark
