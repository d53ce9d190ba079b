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

}  // namespace pelmark
