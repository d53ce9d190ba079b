#include "filter/run/decompress_ahead.h"

#include <algorithm>
#include <cstring>

namespace pelmark {

DecompressAhead::DecompressAhead(ByteSource& source, const DecoderOptions& options)
    : reader_(source, options),
      format_(reader_.Format()),
      free_([] {
          std::vector<Block> blocks(kBlocks);
          for (Block& block : blocks) block.bytes.reset(new char[kBlockSize]);
          return blocks;
      }()),
      thread_([this] { Decode(); }) {}

DecompressAhead::~DecompressAhead() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    // thread_ is joined by its own destructor, after this body.
}

void DecompressAhead::Decode() {
    for (;;) {
        Block block;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || !free_.empty(); });
            if (stop_) return;
            block = std::move(free_.back());
            free_.pop_back();
        }
        std::exception_ptr failure;
        bool done = false;
        try {
            done = Fill(block);
        } catch (...) {
            failure = std::current_exception();
            done = true;
        }
        {
            std::lock_guard lock(mutex_);
            if (block.size > 0) {
                ready_.push_back(std::move(block));
            } else {
                free_.push_back(std::move(block));
            }
            ended_ = done;
            failure_ = failure;
        }
        changed_.notify_all();
        if (done) return;
    }
}

bool DecompressAhead::Fill(Block& block) {
    block.size = 0;
    while (block.size < kBlockSize) {
        const std::size_t got =
            reader_.Read(block.bytes.get() + block.size, kBlockSize - block.size);
        consumed_.store(reader_.BytesConsumed(), std::memory_order_relaxed);
        if (got == 0) return true;
        block.size += got;
    }
    return false;
}

std::string_view DecompressAhead::Next() {
    std::unique_lock lock(mutex_);
    if (current_.bytes) {
        free_.push_back(std::move(current_));
        current_ = {};
        changed_.notify_all();
    }
    read_ = 0;
    changed_.wait(lock, [&] { return !ready_.empty() || ended_; });
    if (ready_.empty()) {
        if (failure_) std::rethrow_exception(failure_);
        return {};
    }
    current_ = std::move(ready_.front());
    ready_.pop_front();
    return {current_.bytes.get(), current_.size};
}

std::size_t DecompressAhead::Read(char* buffer, std::size_t capacity) {
    if (capacity == 0) return 0;
    if (!current_.bytes || read_ == current_.size) {
        if (Next().empty()) return 0;
    }
    const std::size_t count = std::min(capacity, current_.size - read_);
    std::memcpy(buffer, current_.bytes.get() + read_, count);
    read_ += count;
    return count;
}

}  // namespace pelmark
