#include "platform/program_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

// The installed data folder relative to the installed program's folder, set by the build
// from the install layout.
#ifndef PELMARK_RESOURCES_FROM_PROGRAM
#error "PELMARK_RESOURCES_FROM_PROGRAM must name the installed data folder"
#endif

namespace pelmark {

std::string RunningProgramPath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

namespace {

bool Exists(const std::string& path) {
    struct stat status = {};
    return ::stat(path.c_str(), &status) == 0;
}

bool HoldsResources(const std::string& folder) {
    return Exists(folder + "Languages") || Exists(folder + "license.txt");
}

}  // namespace

std::string ResourceFolderOf(const std::string& programFolder) {
    std::string folder = programFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    if (HoldsResources(folder)) return folder;
    std::string installed = (std::filesystem::path(folder) / PELMARK_RESOURCES_FROM_PROGRAM)
                                .lexically_normal()
                                .string();
    if (installed.empty() || installed.back() != '/') installed += '/';
    // Where neither holds them, the program's own folder is the one to name.
    return HoldsResources(installed) ? installed : folder;
}

}  // namespace pelmark
