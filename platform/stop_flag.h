// Asking long work on another thread to end early: the asking thread sets a StopFlag, the
// work looks at it where it can stop cleanly and throws Stopped.
#pragma once

#include <atomic>

namespace pelmark {

using StopFlag = std::atomic<bool>;

/// Thrown by work that found its StopFlag set; not a failure, nothing is reported.
struct Stopped {};

/// True when `flag` is given and set.
inline bool StopAsked(const StopFlag* flag) {
    return flag && flag->load(std::memory_order_relaxed);
}

}  // namespace pelmark
