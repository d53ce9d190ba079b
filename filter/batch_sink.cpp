#include "filter/batch_sink.h"

#include <chrono>
#include <utility>

#include "platform/utf.h"

namespace pelmark {

void BatchSink::Begin() {
    std::lock_guard lock(mutex_);
    waiting_.begun = true;
}

bool BatchSink::Append(std::int64_t, std::u16string_view line) {
    scratch_.clear();
    AppendUtf16AsWtf8(scratch_, line);
    Add(scratch_);
    return true;
}

bool BatchSink::AppendUtf8(std::int64_t, std::string_view line) {
    Add(line);
    return true;
}

void BatchSink::Add(std::string_view wtf8) {
    std::unique_lock lock(mutex_);
    // Wait for the taker while too much waits; a stop ends the wait, and the run its work.
    while (waiting_.text.size() >= mostWaitingBytes_ && !StopAsked(stop_))
        taken_.wait_for(lock, std::chrono::milliseconds(50));
    waiting_.text.append(wtf8);
    waiting_.ends.push_back(waiting_.text.size());
    kept_.fetch_add(1, std::memory_order_relaxed);
}

void BatchSink::Take(LineBatch& batch) {
    batch.begun = false;
    batch.text.clear();
    batch.ends.clear();
    {
        std::lock_guard lock(mutex_);
        std::swap(batch, waiting_);
    }
    taken_.notify_all();
}

}  // namespace pelmark
