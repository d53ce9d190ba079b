#include "platform/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace pelmark {

int WriteAll(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

FileReplacement ReplaceFile(const std::string& target, std::string temporaryPattern,
                            std::string_view bytes, mode_t mode) {
    FileReplacement result;
    const int fd = ::mkostemp(temporaryPattern.data(), O_CLOEXEC);
    result.temporary = temporaryPattern;
    if (fd < 0) {
        result = {FileReplacement::Step::Create, errno, temporaryPattern};
        return result;
    }
    auto fail = [&](FileReplacement::Step step, int error) {
        ::unlink(result.temporary.c_str());
        result.failed = step;
        result.error = error;
        return result;
    };
    if (::fchmod(fd, mode) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(FileReplacement::Step::Create, error);
    }
    if (const int error = WriteAll(fd, bytes); error != 0) {
        ::close(fd);
        return fail(FileReplacement::Step::Write, error);
    }
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    const int closed = ::close(fd) == 0 ? 0 : errno;
    if (synced != 0 || closed != 0) {
        return fail(FileReplacement::Step::Write, synced != 0 ? synced : closed);
    }
    if (::rename(result.temporary.c_str(), target.c_str()) != 0) {
        return fail(FileReplacement::Step::Rename, errno);
    }
    return result;
}

}  // namespace pelmark
