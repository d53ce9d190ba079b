#include "filter/results/batch_sink.h"

#include <chrono>
#include <utility>

namespace pelmark {

void BatchSink::Begin() {
    std::lock_guard lock(mutex_);
    waiting_.begun = true;
}

bool BatchSink::Append(std::int64_t number, std::u16string_view line) {
    const std::unique_lock lock = RoomToAdd();
    waiting_.lines.Append(number, line);
    kept_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool BatchSink::AppendUtf8(std::int64_t number, std::string_view line) {
    const std::unique_lock lock = RoomToAdd();
    waiting_.lines.AppendWtf8(number, line);
    kept_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

std::unique_lock<std::mutex> BatchSink::RoomToAdd() {
    std::unique_lock lock(mutex_);
    // Wait for the taker while too much waits; a stop ends the wait, and the run its work.
    while (waiting_.lines.TextBytes() >= mostWaitingBytes_ && !StopAsked(stop_))
        taken_.wait_for(lock, std::chrono::milliseconds(50));
    return lock;
}

void BatchSink::Take(LineBatch& batch) {
    batch.begun = false;
    batch.lines.Clear();
    {
        std::lock_guard lock(mutex_);
        std::swap(batch, waiting_);
    }
    taken_.notify_all();
}

}  // namespace pelmark
