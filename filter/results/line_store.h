// The kept lines of a run, held compactly: their text in large arenas (WTF-8, which is
// UTF-8 for valid text and still keeps lone surrogates), a per-line index of about four
// bytes a line, and each line's number in the file in about four bytes more. The result
// view paints from it and Save writes it out.
//
// Past a memory limit (512 MiB by default) new arenas and index pieces live in an unlinked
// temporary file in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache), mapped into
// memory, so a result larger than memory is written out by the kernel instead of ending
// in the out-of-memory killer. Failing to create or grow that file throws Failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filter/results/line_sink.h"

namespace pelmark {

namespace detail {
/// A piece of storage: anonymous memory, or mapped from the store's temporary file.
class StoreSegment {
public:
    StoreSegment() = default;
    StoreSegment(char* data, std::size_t capacity) : data_(data), capacity_(capacity) {}
    StoreSegment(StoreSegment&& other) noexcept { *this = std::move(other); }
    StoreSegment& operator=(StoreSegment&& other) noexcept;
    ~StoreSegment();
    char* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }

private:
    char* data_ = nullptr;  ///< a mapping of its own, anonymous or of the store's file
    std::size_t capacity_ = 0;
};
}  // namespace detail

class LineStore : public LineSink {
public:
    static constexpr std::uint64_t kDefaultMemoryLimit = std::uint64_t{512} << 20;

    /// `hugePages`: text and index in huge pages where the system offers them, which fill
    /// faster; the first touch of one may wait while the system makes it, so not for a store
    /// that a window's thread fills.
    explicit LineStore(std::uint64_t memoryLimit = kDefaultMemoryLimit, bool hugePages = false);
    ~LineStore() override;
    LineStore(LineStore&&) noexcept;
    LineStore& operator=(LineStore&&) noexcept;

    void Clear();
    std::size_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }

    /// Line `index` in WTF-8 (for valid text: UTF-8).
    std::string_view LineBytes(std::size_t index) const;
    /// Line `index` as UTF-16, exactly as it was appended.
    std::u16string Line(std::size_t index) const;
    /// Length of line `index` in UTF-16 code units.
    std::size_t LineLength(std::size_t index) const;
    /// The number in its file of line `index`, as the run handed it over.
    std::int64_t Number(std::size_t index) const;
    /// The largest line number held (0 when empty), for the width of a gutter.
    std::int64_t LargestNumber() const { return largestNumber_; }

    /// Throws Failure when the temporary file cannot be created or grown.
    void AppendWtf8(std::int64_t number, std::string_view line);
    /// The same, numbered one past the line before it.
    void AppendWtf8(std::string_view line) { AppendWtf8(NextNumber(), line); }
    /// Moves every line of `other` to the end of this store and leaves `other` empty. Well
    /// filled chunks of text change hands without a copy; the rest is copied. On a failure
    /// this store holds the lines taken so far, each whole, and `other` is empty all the same.
    void TakeLinesOf(LineStore& other);
    /// Total bytes of text held (without breaks).
    std::uint64_t TextBytes() const { return total_; }
    /// True once part of the store lives in its temporary file.
    bool FileBacked() const { return file_ != nullptr; }

    // LineSink
    void Begin() override { Clear(); }
    bool Append(std::int64_t number, std::u16string_view line) override;
    bool AppendUtf8(std::int64_t number, std::string_view line) override {
        AppendWtf8(number, line);
        return true;
    }

private:
    class SpillFile;
    char* Reserve(std::size_t bytes);
    void CopyOut(char* at, std::string_view line);
    detail::StoreSegment NewSegment(std::size_t bytes);
    static detail::StoreSegment MemorySegment(std::size_t bytes, bool hugePages);
    void PushStart(std::uint64_t start);
    std::uint64_t Start(std::size_t index) const;
    /// Called before PushStart for the same line.
    void PushNumber(std::int64_t number);
    std::int64_t NextNumber() const { return count_ == 0 ? 1 : Number(count_ - 1) + 1; }

    struct Chunk {
        detail::StoreSegment memory;
        std::size_t used = 0;
        std::uint64_t base = 0;  ///< offset of data[0] in the joined text
    };
    void TakeLines(LineStore& other);
    bool Adoptable(const LineStore& other, const Chunk& chunk) const;

    std::uint64_t memoryLimit_;
    bool hugePages_ = false;
    std::uint64_t heapBytes_ = 0;  ///< memory segments held (not those of the file)
    std::unique_ptr<SpillFile> file_;
    bool heapOnly_ = false;  ///< no disk-backed folder: everything stays on the heap
    std::vector<Chunk> chunks_;
    // Index: line i starts at groups_[i / 64] + offset i, the offsets being 32-bit entries
    // in fixed segments; an offset too large for 32 bits is kEscape and lives in escapes_.
    std::vector<detail::StoreSegment> offsets_;
    std::vector<std::uint64_t> groups_;
    std::vector<std::pair<std::size_t, std::uint64_t>> escapes_;  ///< by line, ascending
    // Line numbers the same way: 64 lines share a base, each its 32-bit distance from it.
    std::vector<detail::StoreSegment> numbers_;
    std::vector<std::int64_t> numberGroups_;
    std::vector<std::pair<std::size_t, std::int64_t>> numberEscapes_;  ///< by line, ascending
    std::int64_t largestNumber_ = 0;
    std::size_t count_ = 0;
    std::uint64_t total_ = 0;
    std::string scratch_;
};

}  // namespace pelmark
