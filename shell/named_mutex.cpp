#include "shell/named_mutex.h"

#include "platform/lock_file.h"

namespace pelmark {

void CreateNamedMutex(const std::string& name) {
    // The descriptor is deliberately never closed: the lock lives as long as the process.
    (void)OpenLockFile(name);
}

}  // namespace pelmark
