#include "cli/input_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "cli/walk_globs.h"
#include "platform/unique_descriptor.h"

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

// Walks one operand's folder depth first with at most three descriptors open, however
// deep it goes: the folder walked from, the folder whose entries are visited now, and for
// a moment the one opened from it. A folder's entries are listed whole when it is entered;
// the folder above is opened again through ".." when the walk comes back up (or, should it
// have been moved meanwhile, by its names from the top), and checked to be the same.
class Walker {
public:
    Walker(const std::function<bool(const WalkedInput&)>& visit, const WalkOptions& options)
        : visit_(visit), options_(options) {}

    // Walks the folder open as `fd`, whose entries are named `prefix` + name. Returns false
    // once the visitor asked to stop.
    bool Walk(UniqueDescriptor fd, const std::string& prefix) {
        prefix_ = prefix;
        rootPrefixLength_ = prefix.size();
        bool goOn = Enter(std::move(fd), "");
        while (goOn && !levels_.empty()) {
            Level& level = levels_.back();
            prefix_.resize(level.prefixLength);
            if (level.next == level.entries.size()) {
                goOn = Leave();
                continue;
            }
            auto [name, type] = std::move(level.entries[level.next++]);
            goOn = WalkEntry(name, type);
        }
        levels_.clear();
        deeper_ = UniqueDescriptor();
        root_ = UniqueDescriptor();
        return goOn;
    }

private:
    struct Level {
        FolderId id;
        std::string name;  ///< its entry in the folder above ("" for the top)
        std::vector<std::pair<std::string, unsigned char>> entries;  ///< in byte order
        std::size_t next = 0;                                        ///< the entry visited next
        std::size_t prefixLength = 0;  ///< of prefix_, while its entries are visited
    };

    int Current() const { return deeper_ ? deeper_.Get() : root_.Get(); }

    // Lists the folder open as `fd`, named `name` in the folder above and prefix_ as its
    // entries' prefix, and makes it the one walked. A folder that cannot be listed, or that
    // loops, is reported instead. Returns false once the visitor asked to stop.
    bool Enter(UniqueDescriptor fd, std::string name) {
        struct stat info;
        if (::fstat(fd.Get(), &info) != 0)
            return visit_({.name = FolderName(prefix_), .error = errno});
        const FolderId id{info.st_dev, info.st_ino};
        if (options_.oneFileSystem && !levels_.empty() && id.device != levels_.front().id.device)
            return true;  // a mount point beneath the walked folder: passed by
        for (const Level& level : levels_)
            if (level.id == id) return visit_({.name = FolderName(prefix_), .loop = true});
        // The listing reads through a copy, so that its buffer goes once it is read while
        // the folder stays open for its entries.
        const int copy = ::fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0);
        DIR* folder = copy >= 0 ? ::fdopendir(copy) : nullptr;
        if (!folder) {
            const int error = errno;
            if (copy >= 0) ::close(copy);
            return visit_({.name = FolderName(prefix_), .error = error});
        }
        Level level{
            .id = id, .name = std::move(name), .entries = {}, .prefixLength = prefix_.size()};
        errno = 0;
        while (const dirent* entry = ::readdir(folder)) {
            const std::string_view entryName = entry->d_name;
            if (entryName != "." && entryName != "..")
                level.entries.emplace_back(entryName, entry->d_type);
        }
        const int listError = errno;
        ::closedir(folder);
        // Byte order, the same on every run and every file system.
        std::sort(level.entries.begin(), level.entries.end());
        levels_.push_back(std::move(level));
        (levels_.size() == 1 ? root_ : deeper_) = std::move(fd);
        if (listError != 0) return visit_({.name = FolderName(prefix_), .error = listError});
        return true;
    }

    bool WalkEntry(const std::string& name, unsigned char type) {
        if (type == DT_UNKNOWN) {
            struct stat info;
            if (::fstatat(Current(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                return visit_({.name = prefix_ + name, .error = errno});
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
        }
        bool followed = false;
        if (type == DT_LNK && options_.followLinks) {
            struct stat info;
            if (::fstatat(Current(), name.c_str(), &info, 0) != 0) return true;  // dangling
            followed = true;
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
        }
        const std::string_view relative = std::string_view(prefix_).substr(rootPrefixLength_);
        const auto takes = [&](bool folder) {
            if (!options_.globs) return true;
            const std::string path = std::string(relative) + name;
            return folder ? options_.globs->TakesFolder(path) : options_.globs->TakesFile(path);
        };
        if (type == DT_REG) {
            if (!takes(false)) return true;
            if (followed) return visit_({.name = prefix_ + name});  // opened through the link
            return visit_({.name = prefix_ + name, .folder = Current(), .entry = name.c_str()});
        }
        if (type != DT_DIR) return true;  // links, devices, pipes and sockets are passed by
        if (!takes(true)) return true;
        UniqueDescriptor fd = followed
                                  ? UniqueDescriptor(::openat(Current(), name.c_str(),
                                                              O_RDONLY | O_DIRECTORY | O_CLOEXEC))
                                  : OpenFolder(Current(), name);
        if (!fd) return visit_({.name = prefix_ + name, .error = errno});
        prefix_ += name;
        prefix_ += '/';
        return Enter(std::move(fd), name);
    }

    // The deepest folder is done: the walk goes on in the one above.
    bool Leave() {
        levels_.pop_back();
        while (levels_.size() > 1) {
            if (UniqueDescriptor parent = OpenAgain()) {
                deeper_ = std::move(parent);
                return true;
            }
            // Moved away while a folder beneath it was walked: the rest of it is not found.
            prefix_.resize(levels_.back().prefixLength);
            const bool goOn = visit_({.name = FolderName(prefix_), .error = ENOENT});
            levels_.pop_back();
            if (!goOn) return false;
        }
        deeper_ = UniqueDescriptor();  // back at the top, which stays open
        return true;
    }

    // The deepest level's folder, open again: the one above the folder just left, or else
    // by the names from the top, each checked to be the folder listed before.
    UniqueDescriptor OpenAgain() const {
        UniqueDescriptor above = OpenFolder(deeper_.Get(), "..");
        if (above && IsFolder(above.Get(), levels_.back().id)) return above;
        UniqueDescriptor fd;
        for (std::size_t i = 1; i < levels_.size(); ++i) {
            fd = OpenFolder(i == 1 ? root_.Get() : fd.Get(), levels_[i].name);
            if (!fd || !IsFolder(fd.Get(), levels_[i].id)) return UniqueDescriptor();
        }
        return fd;
    }

    static UniqueDescriptor OpenFolder(int folder, const std::string& name) {
        return UniqueDescriptor(
            ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }

    static bool IsFolder(int fd, const FolderId& id) {
        struct stat info;
        return ::fstat(fd, &info) == 0 && FolderId{info.st_dev, info.st_ino} == id;
    }

    const std::function<bool(const WalkedInput&)>& visit_;
    const WalkOptions& options_;
    std::size_t rootPrefixLength_ = 0;  ///< of prefix_: the walked folder's own name
    std::vector<Level> levels_;         ///< from the top down to the folder walked now
    std::string prefix_;                ///< of the names of the entries visited now
    UniqueDescriptor root_;             ///< the top folder, open while the walk lasts
    UniqueDescriptor deeper_;           ///< the folder walked now, when below the top
};

}  // namespace

bool IsFolderOperand(const std::string& operand) {
    struct stat info;
    return operand != "-" && ::stat(operand.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void WalkInputs(const std::vector<std::string>& operands, bool currentFolder,
                const WalkOptions& options, const std::function<bool(const WalkedInput&)>& visit) {
    Walker walker(visit, options);
    if (currentFolder) {
        UniqueDescriptor fd(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd)
            visit({.name = ".", .error = errno});
        else
            walker.Walk(std::move(fd), "");
        return;
    }
    for (const std::string& operand : operands) {
        const bool folder = IsFolderOperand(operand);
        if (options.globs && operand != "-" && !options.globs->TakesOperand(operand, folder))
            continue;
        if (!folder) {
            if (!visit({.name = operand})) return;
            continue;
        }
        UniqueDescriptor fd(::open(operand.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const std::string prefix = operand.ends_with('/') ? operand : operand + "/";
        if (!fd) {
            if (!visit({.name = operand, .error = errno})) return;
        } else if (!walker.Walk(std::move(fd), prefix)) {
            return;
        }
    }
}

}  // namespace pelmark
