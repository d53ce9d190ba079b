#include "cli/named_pipe.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace pelmark {

UniqueDescriptor OpenNamedPipe(const std::string& path) {
    struct stat info;
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) return {};
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 || errno != EINTR) return UniqueDescriptor(fd);
    }
}

}  // namespace pelmark
