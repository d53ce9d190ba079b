// The bytes a worker of the parallel run reads a chunk into.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace pelmark {

/// Bytes that grow without zero-filling and keep their content. They start on a page
/// boundary, as the chunks' reads do in the file: the system copies from its cache faster
/// when both sides are aligned alike.
class ChunkBuffer {
public:
    static constexpr std::size_t kPage = 4096;

    ChunkBuffer() = default;
    ChunkBuffer(ChunkBuffer&& other) noexcept
        : data_(std::move(other.data_)),
          capacity_(std::exchange(other.capacity_, 0)),
          fileAt_(std::exchange(other.fileAt_, 0)),
          filled_(std::exchange(other.filled_, 0)) {}
    ChunkBuffer& operator=(ChunkBuffer&& other) noexcept {
        data_ = std::move(other.data_);
        capacity_ = std::exchange(other.capacity_, 0);
        fileAt_ = std::exchange(other.fileAt_, 0);
        filled_ = std::exchange(other.filled_, 0);
        return *this;
    }

    /// Notes that the buffer holds the file's `count` bytes from offset `at`, or nothing.
    void Holds(std::uint64_t at, std::size_t count) {
        fileAt_ = at;
        filled_ = count;
    }
    void Forget() { filled_ = 0; }
    /// The file's bytes [from, to) as the buffer holds them, or null.
    const char* Find(std::uint64_t from, std::uint64_t to) const {
        if (filled_ == 0 || from < fileAt_ || to > fileAt_ + filled_) return nullptr;
        return data_.get() + (from - fileAt_);
    }

    char* data() const { return data_.get(); }
    std::size_t capacity() const { return capacity_; }

    /// Room for `total` bytes, of which the first `keep` are kept.
    void Reserve(std::size_t total, std::size_t keep) {
        if (keep == 0) filled_ = 0;
        if (total <= capacity_) return;
        const std::size_t grown = (std::max(total, capacity_ * 2) + kPage - 1) / kPage * kPage;
        if (grown >= kMovedInPlace) {
            // A line of hundreds of megabytes: realloc moves the pages instead of copying
            // them, and the old and the new block never coexist.
            void* larger = std::realloc(data_.get(), grown);
            if (!larger) throw std::bad_alloc();
            (void)data_.release();
            data_.reset(static_cast<char*>(larger));
        } else {
            std::unique_ptr<char, Free> larger(
                static_cast<char*>(std::aligned_alloc(kPage, grown)));
            if (!larger) throw std::bad_alloc();
            if (keep > 0) std::memcpy(larger.get(), data_.get(), keep);
            data_ = std::move(larger);
        }
        capacity_ = grown;
    }

    /// Past this, growing reallocates in place, and a buffer that grew so far for one long
    /// line is let go once that line is handed out.
    static constexpr std::size_t kMovedInPlace = std::size_t{64} << 20;

private:
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> data_;
    std::size_t capacity_ = 0;
    std::uint64_t fileAt_ = 0;
    std::size_t filled_ = 0;
};

}  // namespace pelmark
