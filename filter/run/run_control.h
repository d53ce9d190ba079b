// Watching and steering a filter run from another thread: how far it has come, and a way
// to end it early. The run writes the progress fields; the watcher reads them a few times a
// second and may set `stop`.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/stop_flag.h"

namespace pelmark {

struct RunControl {
    /// Set by the watcher: the run ends soon (within a piece of the file, or at the RegEx
    /// search's next start position in a line) as a good run with the lines kept so far.
    StopFlag stop{false};
    /// Set by the run when it ended because of `stop`.
    std::atomic<bool> stopped{false};
    /// The input's size in bytes, once the file is open; 0 when it has none (a pipe).
    std::atomic<std::uint64_t> bytesTotal{0};
    /// Bytes of the input consumed so far.
    std::atomic<std::uint64_t> bytesDone{0};
    /// Lines read so far.
    std::atomic<std::int64_t> linesRead{0};
};

}  // namespace pelmark
