#include "filter/result_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

#include "filter/line_store.h"
#include "platform/failure.h"
#include "platform/file_access.h"
#include "platform/utf.h"

namespace pelmark {
namespace {

constexpr std::size_t kFlushAt = 1 << 20;

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writing through a link replaces the file it points to, not the link.
std::string ResolveLink(const std::string& path) {
    char resolved[PATH_MAX];
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
        ::realpath(path.c_str(), resolved) != nullptr)
        return resolved;
    return path;
}

class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target) {
        // A hidden name in the same folder, so the final rename stays on one file system.
        const auto slash = target.rfind('/');
        path_ = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) +
                ".pelmark-save-XXXXXX";
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0) error_ = errno;
    }
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_ && fd_ >= 0) ::unlink(path_.c_str());
    }
    int fd() const { return fd_; }
    int error() const { return error_; }
    const std::string& path() const { return path_; }
    void Commit() { committed_ = true; }

private:
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
    bool committed_ = false;
};

// The file's text, in slices, to `fd`; false on a write error.
bool WriteLines(int fd, const LineStore& lines) {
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
                if (!WriteAll(fd, buffer)) return false;
                buffer.clear();
            }
        }
    }
    return WriteAll(fd, buffer);
}

// A device or a pipe named as the target is written in place, as there is no content
// to protect and renaming over it would replace the device itself.
void WriteInPlace(const std::string& path, const std::string& target, const LineStore& lines) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) throw Failure(CannotCreateMessage(path, errno));
    const bool written = WriteLines(fd, lines);
    ::close(fd);
    if (!written) throw Failure(u"Stream write error");
}

}  // namespace

void SaveLinesAsUtf8(const std::string& path, const LineStore& lines) {
    if (path.empty()) throw Failure(CannotCreateMessage(path, ENOENT));
    const std::string target = ResolveLink(FullPathOf(path));

    // The target must be writable as it stands (a read-only file is not replaced), and a
    // new file gets the permissions the user's umask gives.
    struct stat existing;
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    mode_t mode;
    if (exists) {
        if (S_ISDIR(existing.st_mode)) throw Failure(CannotCreateMessage(path, EISDIR));
        if (!S_ISREG(existing.st_mode)) return WriteInPlace(path, target, lines);
        const int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (probe < 0) throw Failure(CannotCreateMessage(path, errno));
        ::close(probe);
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    TemporaryFile temp(target);
    if (temp.fd() < 0) throw Failure(CannotCreateMessage(path, temp.error()));
    ::fchmod(temp.fd(), mode);
    if (exists && ::fchown(temp.fd(), existing.st_uid, existing.st_gid) != 0) {
        // Keeping the owner needs privileges; the content matters more.
    }
    if (!WriteLines(temp.fd(), lines) || ::fsync(temp.fd()) != 0)
        throw Failure(u"Stream write error");
    if (::rename(temp.path().c_str(), target.c_str()) != 0)
        throw Failure(CannotCreateMessage(path, errno));
    temp.Commit();
}

}  // namespace pelmark
