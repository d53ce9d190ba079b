// Small files of a walk read on several threads at once, in batches, their results handed
// back in the order the files were given, so the output is the same as when they are read
// one by one. One thread adds batches (the walk), another takes the results (the printer).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "filter/run/worker_thread.h"
#include "platform/unique_descriptor.h"

namespace pelmark {

/// What reading one file gave.
struct FileResult {
    std::string name;                    ///< as printed
    std::string printed;                 ///< what its sink printed
    std::int64_t kept = 0;               ///< kept lines
    std::int64_t read = 0;               ///< lines read
    std::optional<std::string> error;    ///< why the file failed, when it did
    std::optional<std::string> warning;  ///< why the input was left, when it is no failure
    std::exception_ptr fatal;            ///< a failure that ends the whole run
    /// A file the worker left unread, open, to the thread that prints: one large enough
    /// for threads of its own, or one after files that printed much already.
    UniqueDescriptor deferred;
    std::uint64_t deferredSize = 0;  ///< its size
    bool deferredByName = false;     ///< left unread to that thread, to be opened by its name
};

class ConcurrentFiles {
public:
    /// Reads a batch of files on worker `worker` (0 .. threads-1: one set of tools per
    /// worker), a result for each.
    using Job = std::function<void(unsigned worker, std::vector<FileResult>& results)>;

    /// `threads` workers; at most `window` batches are read ahead of the one printed next.
    ConcurrentFiles(unsigned threads, std::size_t window);
    /// Waits for the files under way; their results are dropped.
    ~ConcurrentFiles();
    ConcurrentFiles(const ConcurrentFiles&) = delete;
    ConcurrentFiles& operator=(const ConcurrentFiles&) = delete;

    unsigned Threads() const { return threads_; }

    /// Queues a batch; its results come out of Take in the order of Add. Waits first while
    /// more than the window's batches are queued, under way or not yet taken; false, and
    /// nothing is queued, once the taker has given up.
    bool Add(Job job);
    /// Waits until at most `pending` batches are queued, under way or not yet taken; false
    /// once the taker has given up.
    bool AwaitRoom(std::size_t pending);
    /// No batch comes after those added.
    void Close();

    /// Hands the results, oldest first, to `take`, as they are done, until Close and every
    /// result has been taken. Rethrows what `take` throws: the taker has then given up.
    void Take(const std::function<void(FileResult&)>& take);

private:
    struct Slot {
        Job job;
        std::vector<FileResult> results;
        std::exception_ptr fatal;  ///< the job failed, after `results`
        bool done = false;
    };
    void Work(unsigned worker);
    void StopWorkers() noexcept;

    unsigned threads_;
    std::size_t window_;
    std::mutex mutex_;
    std::condition_variable queued_;                 ///< a slot waits for a worker, or the end
    std::condition_variable finished_;               ///< a slot is done, or none come any more
    std::condition_variable taken_;                  ///< a slot is taken, or the taker gave up
    std::deque<std::shared_ptr<Slot>> order_;        ///< every slot not yet taken, in order
    std::deque<std::shared_ptr<Slot>> queue_;        ///< slots no worker has started
    bool ending_ = false;                            ///< no more work: the workers end
    bool closed_ = false;                            ///< no more batches come
    bool gaveUp_ = false;                            ///< the taker takes no more
    WorkerCrew workers_{[this] { StopWorkers(); }};  ///< last: joined first
};

}  // namespace pelmark
