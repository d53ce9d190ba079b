// The kept lines of a run, held compactly: their text in large arenas (WTF-8, which is
// UTF-8 for valid text and still keeps lone surrogates) and one offset per line. The
// result view paints from it and Save writes it out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filter/line_sink.h"

namespace pelmark {

class LineStore : public LineSink {
public:
    LineStore();
    ~LineStore() override;
    LineStore(LineStore&&) noexcept;
    LineStore& operator=(LineStore&&) noexcept;

    void Clear();
    std::size_t Count() const { return starts_.size(); }
    bool Empty() const { return starts_.empty(); }

    /// Line `index` in WTF-8 (for valid text: UTF-8).
    std::string_view LineBytes(std::size_t index) const;
    /// Line `index` as UTF-16, exactly as it was appended.
    std::u16string Line(std::size_t index) const;
    /// Length of line `index` in UTF-16 code units.
    std::size_t LineLength(std::size_t index) const;

    void AppendWtf8(std::string_view line);
    /// Total bytes of text held (without breaks).
    std::uint64_t TextBytes() const { return total_; }

    // LineSink
    void Begin() override { Clear(); }
    void Append(std::u16string_view line) override;
    void AppendUtf8(std::string_view line) override { AppendWtf8(line); }

private:
    char* Reserve(std::size_t bytes);

    struct Chunk {
        std::unique_ptr<char[]> data;
        std::size_t capacity = 0;
        std::size_t used = 0;
        std::uint64_t base = 0;  ///< offset of data[0] in the joined text
    };
    std::vector<Chunk> chunks_;
    std::vector<std::uint64_t> starts_;  ///< offset of each line in the joined text
    std::uint64_t total_ = 0;
    std::string scratch_;
};

}  // namespace pelmark
