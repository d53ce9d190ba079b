// Kept lines handed from the thread of a run to the thread that shows them, in batches: the
// run appends, the other thread takes what has come a few times a second. A run that keeps
// lines faster than they are taken waits, so that no more than a bound waits at any time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "filter/results/line_sink.h"
#include "filter/results/line_store.h"
#include "platform/stop_flag.h"

namespace pelmark {

/// Lines in WTF-8 (UTF-8 for valid text), held as the view's store holds them, so that they
/// move into it without a copy (LineStore::TakeLinesOf).
struct LineBatch {
    bool begun = false;  ///< the run has begun handing out lines: the previous ones go
    /// Filled on the run's thread, so in huge pages; the chunks the view takes keep them.
    LineStore lines{LineStore::kDefaultMemoryLimit, true};

    std::size_t Count() const { return lines.Count(); }
    std::string_view Line(std::size_t i) const { return lines.LineBytes(i); }
};

class BatchSink : public LineSink {
public:
    /// `stop`, when set, ends a wait for the taker (the run then notices its stop itself).
    explicit BatchSink(const StopFlag* stop = nullptr, std::size_t mostWaitingBytes = 64 << 20)
        : stop_(stop), mostWaitingBytes_(mostWaitingBytes) {}

    void Begin() override;
    bool Append(std::int64_t number, std::u16string_view line) override;
    bool AppendUtf8(std::int64_t number, std::string_view line) override;

    /// Moves the lines that came since the last call into `batch`, replacing its content.
    void Take(LineBatch& batch);
    /// Lines kept so far; any thread may ask.
    std::int64_t Kept() const { return kept_.load(std::memory_order_relaxed); }

private:
    /// Waits while the taker is behind; returns the lock under which to add a line.
    std::unique_lock<std::mutex> RoomToAdd();

    const StopFlag* stop_;
    const std::size_t mostWaitingBytes_;
    std::mutex mutex_;
    std::condition_variable taken_;
    LineBatch waiting_;
    std::atomic<std::int64_t> kept_{0};
};

}  // namespace pelmark
