// Watching and steering a save on another thread: how far it has come, and a way to give
// it up. The save writes the progress fields; the watcher reads them and may set `stop`.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/stop_flag.h"

namespace pelmark {

struct SaveControl {
    /// Set by the watcher: the save ends at its next write with Stopped, and the file it
    /// would have replaced stays as it was.
    StopFlag stop{false};
    /// The bytes the file will hold, known once the save has begun.
    std::atomic<std::uint64_t> bytesTotal{0};
    /// Bytes written so far.
    std::atomic<std::uint64_t> bytesDone{0};
};

}  // namespace pelmark
