#include "cli/same_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/unique_descriptor.h"

namespace pelmark {
namespace {

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool regular = false;
};

Identity RegularFileOn(int fd) {
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return {};
    return {info.st_dev, info.st_ino, true};
}

// O_PATH opens the file a path leads to without reading it: a pipe waits for no writer,
// and a file the user may only write to opens as well.
Identity RegularFileAt(const std::string& path) {
    const UniqueDescriptor fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
    return RegularFileOn(fd.Get());
}

}  // namespace

bool OutputIsInput(const std::string& output, const std::string& inputPath, int inputDescriptor) {
    const Identity written = RegularFileAt(output);
    if (!written.regular) return false;
    const Identity read =
        inputDescriptor >= 0 ? RegularFileOn(inputDescriptor) : RegularFileAt(inputPath);
    return read.regular && read.device == written.device && read.inode == written.inode;
}

}  // namespace pelmark
