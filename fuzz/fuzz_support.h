// What the fuzz targets share: a scratch folder for readers that take a path, and checks
// that abort with a message so that the fuzzer records the input.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace pelmark::fuzz {

/// A private folder under $TMPDIR (else /tmp) made on first use; the files written there
/// are overwritten by every input. It is left behind when the process ends.
inline const std::string& ScratchFolder() {
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/pelmark-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return folder;
}

/// Writes `bytes` to `name` inside the scratch folder and returns its path. The old file
/// is removed first: truncating it would make some file systems flush on every close.
inline std::string WriteScratchFile(const std::string& name, std::string_view bytes) {
    const std::string path = ScratchFolder() + "/" + name;
    ::unlink(path.c_str());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) std::abort();
    return path;
}

/// Stops the run when `condition` is false; the fuzzer then keeps the input.
inline void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

}  // namespace pelmark::fuzz
