#include "filter/run/background_run.h"

#include <utility>

#include "filter/run/worker_thread.h"

namespace pelmark {

BackgroundRun::BackgroundRun(FilterRequest request, std::function<void()> ended,
                             FilterRunOptions options)
    : request_(std::move(request)),
      options_(std::move(options)),
      sink_(&control_.stop),
      endedCallback_(std::move(ended)) {
    options_.control = &control_;
    thread_ = std::make_unique<WorkerThread>([this] {
        try {
            linesRead_ = RunFilter(request_, sink_, options_);
        } catch (...) {
            failure_ = std::current_exception();
        }
        ended_.store(true, std::memory_order_release);
        if (endedCallback_) endedCallback_();
    });
}

BackgroundRun::~BackgroundRun() {
    Stop();
    thread_.reset();  // joins
}

std::int64_t BackgroundRun::Outcome() const {
    if (failure_) std::rethrow_exception(failure_);
    return linesRead_;
}

}  // namespace pelmark
