// A filter run on a thread of its own, for a caller that must stay responsive (the window):
// the caller takes the kept lines in batches and reads the progress while it goes on, may
// ask it to stop, and collects the outcome once it has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "filter/results/batch_sink.h"
#include "filter/run/filter_run.h"
#include "filter/run/run_control.h"

namespace pelmark {

class WorkerThread;

class BackgroundRun {
public:
    /// Starts the run. `ended` is called once, on the run's thread, as its last act.
    BackgroundRun(FilterRequest request, std::function<void()> ended,
                  FilterRunOptions options = {});
    /// Asks the run to stop and waits for its thread.
    ~BackgroundRun();
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    /// Asks the run to end soon, as a good run with the lines kept so far.
    void Stop() { control_.stop.store(true); }
    bool Ended() const { return ended_.load(std::memory_order_acquire); }

    /// The lines kept since the last call (see BatchSink::Take).
    void TakeBatch(LineBatch& batch) { sink_.Take(batch); }
    const RunControl& Progress() const { return control_; }
    std::int64_t Kept() const { return sink_.Kept(); }

    /// Once Ended: the lines read, or the run's failure thrown again.
    std::int64_t Outcome() const;
    /// Once Ended: true when the run ended because Stop asked it to.
    bool WasStopped() const { return control_.stopped.load(); }

private:
    FilterRequest request_;
    FilterRunOptions options_;
    RunControl control_;
    BatchSink sink_;
    std::function<void()> endedCallback_;
    std::int64_t linesRead_ = 0;
    std::exception_ptr failure_;
    std::atomic<bool> ended_{false};
    std::unique_ptr<WorkerThread> thread_;  ///< last: started once everything above exists
};

}  // namespace pelmark
