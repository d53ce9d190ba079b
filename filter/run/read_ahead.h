// Reads ahead: a second thread takes a reader's pieces (reading, checking and cutting the
// file) and queues them in file order, together with the reader's failure when it throws;
// the calling thread takes them in the same order, so it sees exactly what a single thread
// would. The reader keeps its pieces valid until `release` hands them back, which happens
// on the reading thread, so the reader is only ever used from there.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "filter/run/worker_thread.h"

namespace pelmark {

template <typename Unit>
class ReadAhead {
public:
    using Piece = std::basic_string_view<Unit>;

    ReadAhead(std::function<Piece()> next, std::function<void(const Unit*)> release)
        : next_(std::move(next)), release_(std::move(release)), thread_([this] { Produce(); }) {}
    ~ReadAhead() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        // thread_ is joined by its own destructor, after this body.
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    /// The next piece, empty at the end; throws what the reader threw, in its place.
    Piece Next() {
        std::unique_lock lock(mutex_);
        if (!current_.empty()) done_.push_back(current_.data());
        current_ = {};
        changed_.notify_all();
        changed_.wait(lock, [&] { return !ready_.empty() || lost_; });
        if (ready_.empty()) std::rethrow_exception(lost_);
        Item item = std::move(ready_.front());
        ready_.pop_front();
        changed_.notify_all();
        if (item.failure) std::rethrow_exception(item.failure);
        current_ = item.piece;
        return current_;
    }

private:
    static constexpr std::size_t kDepth = 3;
    struct Item {
        Piece piece;
        std::exception_ptr failure;
    };

    void Produce() {
        std::vector<const Unit*> done;
        for (;;) {
            Item item;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || ready_.size() < kDepth; });
                if (stop_) return;
                done.swap(done_);
            }
            bool last = false;
            try {
                for (const Unit* piece : done) release_(piece);
                done.clear();
                item.piece = next_();
                last = item.piece.empty();
            } catch (...) {
                item.failure = std::current_exception();
                last = true;
            }
            {
                std::lock_guard lock(mutex_);
                try {
                    ready_.push_back(std::move(item));
                } catch (...) {
                    // No room to queue it: the reading ends with that failure in its place.
                    lost_ = std::current_exception();
                    last = true;
                }
            }
            changed_.notify_all();
            if (last) return;
        }
    }

    std::function<Piece()> next_;
    std::function<void(const Unit*)> release_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> ready_;
    std::vector<const Unit*> done_;  ///< pieces the caller is through with
    Piece current_;                  ///< the piece the caller works on
    bool stop_ = false;
    std::exception_ptr lost_;  ///< the failure to queue a piece: the caller gets it last
    WorkerThread thread_;      ///< last: started once everything above exists
};

}  // namespace pelmark
