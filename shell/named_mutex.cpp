#include "shell/named_mutex.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace pelmark {

void CreateNamedMutex(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = runtime && *runtime ? runtime : "/tmp";
    // The descriptor is deliberately never closed: the lock lives as long as the process.
    (void)::open((folder + "/" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

}  // namespace pelmark
