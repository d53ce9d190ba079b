// A thread of the engine, joined when it goes out of scope; and a crew of them that share
// one piece of work.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/held_signals.h"

namespace pelmark {

class WorkerThread {
public:
    explicit WorkerThread(std::function<void()> work) : work_(std::move(work)) {
        int error = 0;
        {
            // The engine's threads never take the signals that end the program: they land
            // on a thread that holds them back only while it makes a named file, so that
            // file is known to the handler, or gone, before the program ends.
            const HeldSignals held;
            error = pthread_create(&thread_, nullptr, &WorkerThread::Run, this);
        }
        if (error != 0) throw std::system_error(error, std::generic_category());
    }
    ~WorkerThread() { pthread_join(thread_, nullptr); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

private:
    static void* Run(void* self) {
        static_cast<WorkerThread*>(self)->work_();
        return nullptr;
    }
    std::function<void()> work_;
    pthread_t thread_{};
};

/// Threads that wait for work from one source: every one is told to stop before any is
/// joined, also when one of them cannot start (no memory for its stack), so that those
/// already running never wait for work that does not come while they are being joined.
class WorkerCrew {
public:
    /// `stop` makes every worker return soon (sets the flag they wait on and wakes them);
    /// it is called once, before the joins, and must not throw.
    explicit WorkerCrew(std::function<void()> stop) : stop_(std::move(stop)) {}
    ~WorkerCrew() { StopAndJoin(); }
    WorkerCrew(const WorkerCrew&) = delete;
    WorkerCrew& operator=(const WorkerCrew&) = delete;

    /// Starts `count` threads, the i-th running `work(i)`. When one cannot start, stops and
    /// joins the others and throws.
    void Start(unsigned count, const std::function<void(unsigned)>& work) {
        try {
            threads_.reserve(count);  // so that no thread starts that could not be kept
            for (unsigned i = 0; i < count; ++i)
                threads_.push_back(std::make_unique<WorkerThread>([work, i] { work(i); }));
        } catch (...) {
            StopAndJoin();
            throw;
        }
    }
    void StopAndJoin() noexcept {
        if (threads_.empty()) return;
        stop_();
        threads_.clear();  // joins
    }

private:
    std::function<void()> stop_;
    std::vector<std::unique_ptr<WorkerThread>> threads_;
};

}  // namespace pelmark
