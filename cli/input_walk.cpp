#include "cli/input_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace pelmark {
namespace {

struct FolderId {
    dev_t device;
    ino_t inode;
    bool operator==(const FolderId&) const = default;
};

// A folder named in messages: its path without the "/" its entries' names carry.
std::string FolderName(const std::string& prefix) {
    if (prefix.empty()) return ".";
    return prefix.size() > 1 ? prefix.substr(0, prefix.size() - 1) : prefix;
}

class Walker {
public:
    explicit Walker(const std::function<bool(const WalkedInput&)>& visit) : visit_(visit) {}

    // Walks the folder open as `fd` (taken over), whose entries are named `prefix` + name.
    // Returns false once the visitor asked to stop.
    bool WalkFolder(int fd, const std::string& prefix) {
        struct stat info;
        if (::fstat(fd, &info) != 0) {
            const int error = errno;
            ::close(fd);
            return visit_({.name = FolderName(prefix), .error = error});
        }
        const FolderId id{info.st_dev, info.st_ino};
        if (std::find(ancestors_.begin(), ancestors_.end(), id) != ancestors_.end()) {
            ::close(fd);
            return visit_({.name = FolderName(prefix), .loop = true});
        }
        DIR* folder = ::fdopendir(fd);
        if (!folder) {
            const int error = errno;
            ::close(fd);
            return visit_({.name = FolderName(prefix), .error = error});
        }
        std::vector<std::pair<std::string, unsigned char>> entries;
        errno = 0;
        while (const dirent* entry = ::readdir(folder)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") entries.emplace_back(name, entry->d_type);
        }
        const int listError = errno;
        // Byte order, the same on every run and every file system.
        std::sort(entries.begin(), entries.end());
        ancestors_.push_back(id);
        bool goOn = true;
        if (listError != 0) goOn = visit_({.name = FolderName(prefix), .error = listError});
        for (auto it = entries.begin(); goOn && it != entries.end(); ++it)
            goOn = WalkEntry(::dirfd(folder), prefix, it->first, it->second);
        ancestors_.pop_back();
        ::closedir(folder);
        return goOn;
    }

private:
    bool WalkEntry(int folderFd, const std::string& prefix, const std::string& name,
                   unsigned char type) {
        if (type == DT_UNKNOWN) {
            struct stat info;
            if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                return visit_({.name = prefix + name, .error = errno});
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_REG)
            return visit_({.name = prefix + name, .folder = folderFd, .entry = name.c_str()});
        if (type != DT_DIR) return true;  // links, devices, pipes and sockets are passed by
        const int fd =
            ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return visit_({.name = prefix + name, .error = errno});
        return WalkFolder(fd, prefix + name + "/");
    }

    const std::function<bool(const WalkedInput&)>& visit_;
    std::vector<FolderId> ancestors_;
};

}  // namespace

bool IsFolderOperand(const std::string& operand) {
    struct stat info;
    return operand != "-" && ::stat(operand.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void WalkInputs(const std::vector<std::string>& operands, bool currentFolder,
                const std::function<bool(const WalkedInput&)>& visit) {
    Walker walker(visit);
    if (currentFolder) {
        const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            visit({.name = ".", .error = errno});
        else
            walker.WalkFolder(fd, "");
        return;
    }
    for (const std::string& operand : operands) {
        if (!IsFolderOperand(operand)) {
            if (!visit({.name = operand})) return;
            continue;
        }
        const int fd = ::open(operand.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const std::string prefix = operand.ends_with('/') ? operand : operand + "/";
        if (fd < 0) {
            if (!visit({.name = operand, .error = errno})) return;
        } else if (!walker.WalkFolder(fd, prefix)) {
            return;
        }
    }
}

}  // namespace pelmark
