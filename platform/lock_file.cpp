#include "platform/lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/user_folders.h"

namespace pelmark {
namespace {

// A folder that no other user can have put there or can put files in for us.
bool IsOwnFolder(const std::string& folder) {
    struct stat st;
    return !folder.empty() && folder[0] == '/' && ::lstat(folder.c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace

std::string LockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && IsOwnFolder(runtime)) return runtime;
    const std::string cache = UserCacheFolder() + "/pelmark";
    if (MakeFolders(cache) && IsOwnFolder(cache)) return cache;
    return {};
}

int OpenLockFile(const std::string& name) {
    const std::string folder = LockFolder();
    if (folder.empty()) return -1;
    return ::open((folder + "/" + name + ".lock").c_str(),
                  O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
}

}  // namespace pelmark
