#include "cli/walk_globs.h"

#include <fnmatch.h>

#include <optional>

namespace pelmark {
namespace {

std::string_view BaseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool Matches(const std::string& glob, std::string_view name) {
    return ::fnmatch(glob.c_str(), std::string(name).c_str(), 0) == 0;
}

// A name given as an operand matches when it or any part of it after a "/" does.
bool SuffixMatches(const std::string& glob, std::string_view name) {
    if (Matches(glob, name)) return true;
    for (std::size_t slash = name.find('/'); slash != std::string_view::npos;
         slash = name.find('/', slash + 1))
        if (slash + 1 < name.size() && Matches(glob, name.substr(slash + 1))) return true;
    return false;
}

}  // namespace

bool WalkGlobs::GrepTakes(std::string_view name, bool operand) const {
    std::optional<bool> firstIsInclude, decided;
    for (const WalkGlob& glob : globs_) {
        const bool include = glob.kind == WalkGlob::Kind::Include;
        if (!include && glob.kind != WalkGlob::Kind::Exclude) continue;
        if (!firstIsInclude) firstIsInclude = include;
        if (operand ? SuffixMatches(glob.glob, name) : Matches(glob.glob, BaseName(name)))
            decided = include;
    }
    if (decided) return *decided;
    return !firstIsInclude.value_or(false);
}

bool WalkGlobs::GlobTakes(std::string_view relative, bool folder) const {
    bool anyInclude = false;
    std::optional<bool> decided;
    for (const WalkGlob& glob : globs_) {
        if (glob.kind != WalkGlob::Kind::Glob) continue;
        const bool exclude = glob.glob.starts_with('!');
        std::string pattern = exclude ? glob.glob.substr(1) : glob.glob;
        anyInclude = anyInclude || !exclude;
        // A glob with a "/" matches the path below the walked folder, others the name.
        const bool path = pattern.find('/') != std::string::npos;
        if (pattern.starts_with('/')) pattern.erase(0, 1);
        if (Matches(pattern, path ? relative : BaseName(relative))) decided = !exclude;
    }
    if (decided) return *decided;
    return folder || !anyInclude;  // a folder is only left out by a "!" that matches it
}

bool WalkGlobs::TakesFile(std::string_view relative) const {
    return GrepTakes(relative, false) && GlobTakes(relative, false);
}

bool WalkGlobs::TakesFolder(std::string_view relative) const {
    for (const WalkGlob& glob : globs_)
        if (glob.kind == WalkGlob::Kind::ExcludeDir && Matches(glob.glob, BaseName(relative)))
            return false;
    return GlobTakes(relative, true);
}

bool WalkGlobs::TakesOperand(std::string_view name, bool folder) const {
    if (!folder) return GrepTakes(name, true);
    for (const WalkGlob& glob : globs_)
        if (glob.kind == WalkGlob::Kind::ExcludeDir && SuffixMatches(glob.glob, name)) return false;
    return true;
}

}  // namespace pelmark
