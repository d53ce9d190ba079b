// The program's named lock: a lock file of the user's own (in the runtime folder, else in
// the cache folder), created at start-up and held until the process ends. Nothing ever
// examines it; a second copy runs normally.
#pragma once

#include <string>

namespace pelmark {

/// Creates or opens the lock named `name` and keeps it open for the life of the process.
/// Any failure is ignored.
void CreateNamedMutex(const std::string& name);

}  // namespace pelmark
