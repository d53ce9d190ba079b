#include "cli/concurrent_files.h"

namespace pelmark {

ConcurrentFiles::ConcurrentFiles(unsigned threads, std::size_t window)
    : threads_(threads), window_(window) {
    workers_.Start(threads, [this](unsigned worker) { Work(worker); });
}

ConcurrentFiles::~ConcurrentFiles() { workers_.StopAndJoin(); }

void ConcurrentFiles::StopWorkers() noexcept {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
        queue_.clear();
    }
    queued_.notify_all();
}

void ConcurrentFiles::Work(unsigned worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return ending_ || !queue_.empty(); });
        if (ending_) return;
        const std::shared_ptr<Slot> slot = queue_.front();
        queue_.pop_front();
        lock.unlock();
        try {
            slot->job(worker, slot->results);
        } catch (...) {
            slot->fatal = std::current_exception();  // no memory needed to keep it
        }
        slot->job = nullptr;  // what it holds goes now, on this thread
        lock.lock();
        slot->done = true;
        finished_.notify_all();
    }
}

bool ConcurrentFiles::AwaitRoom(std::size_t pending) {
    std::unique_lock<std::mutex> lock(mutex_);
    taken_.wait(lock, [&] { return gaveUp_ || order_.size() <= pending; });
    return !gaveUp_;
}

bool ConcurrentFiles::Add(Job job) {
    auto slot = std::make_shared<Slot>();
    slot->job = std::move(job);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        taken_.wait(lock, [&] { return gaveUp_ || order_.size() <= window_; });
        if (gaveUp_) return false;
        order_.push_back(slot);
        queue_.push_back(std::move(slot));
    }
    queued_.notify_one();
    finished_.notify_all();  // the taker may wait for a slot to come
    return true;
}

void ConcurrentFiles::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    finished_.notify_all();
}

void ConcurrentFiles::Take(const std::function<void(FileResult&)>& take) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        finished_.wait(lock, [&] { return !order_.empty() ? order_.front()->done : closed_; });
        if (order_.empty()) return;
        const std::shared_ptr<Slot> front = order_.front();
        order_.pop_front();
        lock.unlock();
        taken_.notify_all();
        try {
            for (FileResult& result : front->results) take(result);
            if (front->fatal) {
                FileResult failed;
                failed.fatal = front->fatal;
                take(failed);
            }
        } catch (...) {
            // The slots after it are dropped with this object; the adder stops adding.
            lock.lock();
            gaveUp_ = true;
            lock.unlock();
            taken_.notify_all();
            throw;
        }
        lock.lock();
    }
}

}  // namespace pelmark
