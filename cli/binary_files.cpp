#include "cli/binary_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "filter/matching/criteria_matcher.h"
#include "platform/unique_descriptor.h"
#include "platform/utf.h"

namespace pelmark {

FileStart LookAtStart(int fd, EncodingChoice encoding, bool fromOffset) {
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return {};
    // Standard input is read from where it stands; a file opened here starts at 0.
    const off_t start = fromOffset ? ::lseek(fd, 0, SEEK_CUR) : 0;
    if (start < 0) return {};
    constexpr std::size_t kLook = 64 << 10;
    // On the heap: a thread's static storage comes out of its stack.
    static thread_local std::vector<char> storage(kLook);
    char* const buffer = storage.data();
    // Up to the size the status gives, which spares the read that would find the end; a
    // file whose status says 0 (as those of /proc) is read once all the same.
    const std::size_t want =
        info.st_size > 0 && info.st_size - start < static_cast<off_t>(kLook)
            ? static_cast<std::size_t>(std::max<off_t>(info.st_size - start, 1))
            : kLook;
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(fd, buffer + got, want - got, start + static_cast<off_t>(got));
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            if (got == 0) return {.error = errno};
            break;
        }
    }
    if (encoding == EncodingChoice::Utf16Le || encoding == EncodingChoice::Utf16Be) return {};
    const bool utf16Mark = got >= 2 && ((buffer[0] == '\xFF' && buffer[1] == '\xFE') ||
                                        (buffer[0] == '\xFE' && buffer[1] == '\xFF'));
    if (utf16Mark) return {};
    if (std::memchr(buffer, '\0', got) != nullptr) return {.binary = true};
    // Chosen as UTF-8, bytes that are none cannot be read as text (a character the look's
    // end cuts in two aside).
    if (encoding != EncodingChoice::Utf8) return {};
    const std::size_t invalid = FindInvalidUtf8(std::string_view(buffer, got));
    return {.binary = invalid != kUtf8Valid && (got < kLook || invalid + 4 <= got)};
}

bool LooksBinaryAt(const char* path, EncodingChoice encoding) {
    // Only a regular file is opened: opening a named pipe would end its writer's wait.
    struct stat info;
    if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const UniqueDescriptor fd(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    return fd && LookAtStart(fd.Get(), encoding).binary;
}

bool BinaryMatchSink::Append(std::int64_t, std::u16string_view line) {
    matched_ = !selector_ || selector_->Matches(line);
    return !matched_;
}

bool BinaryMatchSink::AppendUtf8(std::int64_t, std::string_view line) {
    matched_ = !selector_ || selector_->MatchesUtf8(line);
    return !matched_;
}

}  // namespace pelmark
