// A thread of the engine, joined when it goes out of scope.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <system_error>
#include <utility>

#include "platform/held_signals.h"

namespace pelmark {

class WorkerThread {
public:
    /// Threads of the engine get a stack of their own size, not the system's default: the
    /// matcher's recursion limits are sized for the main thread's 8 MiB.
    static constexpr std::size_t kStackSize = 16 << 20;

    explicit WorkerThread(std::function<void()> work) : work_(std::move(work)) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, kStackSize);
        int error = 0;
        {
            // The engine's threads never take the signals that end the program: they land
            // on a thread that holds them back only while it makes a named file, so that
            // file is known to the handler, or gone, before the program ends.
            const HeldSignals held;
            error = pthread_create(&thread_, &attr, &WorkerThread::Run, this);
        }
        pthread_attr_destroy(&attr);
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

}  // namespace pelmark
