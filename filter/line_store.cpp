#include "filter/line_store.h"

#include <algorithm>
#include <cstring>

#include "platform/utf.h"

namespace pelmark {
namespace {
constexpr std::size_t kChunkSize = 8 << 20;
}

LineStore::LineStore() = default;
LineStore::~LineStore() = default;
LineStore::LineStore(LineStore&&) noexcept = default;
LineStore& LineStore::operator=(LineStore&&) noexcept = default;

void LineStore::Clear() {
    chunks_.clear();
    starts_.clear();
    starts_.shrink_to_fit();
    total_ = 0;
}

// Room for `bytes` contiguous bytes at the end of the joined text; a line never spans
// two chunks, so a long line gets a chunk of its own size.
char* LineStore::Reserve(std::size_t bytes) {
    if (chunks_.empty() || chunks_.back().capacity - chunks_.back().used < bytes) {
        Chunk chunk;
        chunk.capacity = std::max(kChunkSize, bytes);
        chunk.data.reset(new char[chunk.capacity]);
        chunk.base = total_;
        chunks_.push_back(std::move(chunk));
    }
    Chunk& chunk = chunks_.back();
    return chunk.data.get() + chunk.used;
}

void LineStore::AppendWtf8(std::string_view line) {
    char* at = Reserve(line.size());
    if (!line.empty()) std::memcpy(at, line.data(), line.size());
    chunks_.back().used += line.size();
    starts_.push_back(total_);
    total_ += line.size();
}

void LineStore::Append(std::u16string_view line) {
    scratch_.clear();
    AppendUtf16AsWtf8(scratch_, line);
    AppendWtf8(scratch_);
}

std::string_view LineStore::LineBytes(std::size_t index) const {
    const std::uint64_t start = starts_[index];
    const std::uint64_t end = index + 1 < starts_.size() ? starts_[index + 1] : total_;
    // The chunk holding `start`: the last whose base is not above it.
    auto it = std::upper_bound(chunks_.begin(), chunks_.end(), start,
                               [](std::uint64_t offset, const Chunk& c) { return offset < c.base; });
    const Chunk& chunk = *(it - 1);
    return std::string_view(chunk.data.get() + (start - chunk.base), end - start);
}

std::u16string LineStore::Line(std::size_t index) const {
    std::u16string line;
    AppendWtf8AsUtf16(line, LineBytes(index));
    return line;
}

std::size_t LineStore::LineLength(std::size_t index) const {
    std::size_t units = 0;
    for (unsigned char b : LineBytes(index)) {
        if ((b & 0xC0) != 0x80) ++units;   // one unit per character...
        if (b >= 0xF0) ++units;            // ...two for a four-byte one
    }
    return units;
}

}  // namespace pelmark
