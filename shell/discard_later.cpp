#include "shell/discard_later.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/held_signals.h"

namespace pelmark {
namespace {

class Discarder {
public:
    Discarder() {
        // Detached and never destroyed: the program's end does not wait for the frees. The
        // signals that end the program are left to the window's thread, as the engine's
        // threads leave them.
        const HeldSignals held;
        std::thread([this] { Work(); }).detach();
    }
    void Add(std::shared_ptr<const void> what) {
        {
            const std::lock_guard lock(mutex_);
            waiting_.push_back(std::move(what));
            ++added_;
        }
        wake_.notify_all();
    }
    void WaitForAll() {
        std::unique_lock lock(mutex_);
        const std::uint64_t until = added_;
        done_.wait(lock, [&] { return freed_ >= until; });
    }

private:
    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !waiting_.empty(); });
            std::shared_ptr<const void> next = std::move(waiting_.front());
            waiting_.pop_front();
            lock.unlock();
            next.reset();
            lock.lock();
            ++freed_;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::shared_ptr<const void>> waiting_;
    std::uint64_t added_ = 0;
    std::uint64_t freed_ = 0;
};

Discarder& TheDiscarder() {
    static Discarder* const discarder = new Discarder;
    return *discarder;
}

}  // namespace

void DiscardLater(std::shared_ptr<const void> what) {
    if (what) TheDiscarder().Add(std::move(what));
}

void WaitForDiscards() { TheDiscarder().WaitForAll(); }

}  // namespace pelmark
