// What a worker of the parallel run keeps of a chunk's passing lines until they go to the
// real sink: copies, so that the worker reads its next chunk into the same bytes, still in
// its cache; a line of a megabyte and more as a view of the bytes it was read into, which
// the chunk then holds until it is handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filter/results/line_sink.h"

namespace pelmark {

class PieceProgress;

class KeptLines : public LineSink {
public:
    /// Lines at least this long are kept as views.
    static constexpr std::size_t kLongLine = std::size_t{1} << 20;

    /// For the lines of `piece` from now on; `watch` is asked to take them (Want) once
    /// they reach the bound on what a chunk holds: `mostLines` lines or 1 MiB of text.
    void Start(const char* piece, PieceProgress* watch, std::size_t mostLines) {
        piece_ = piece;
        watch_ = watch;
        mostLines_ = mostLines;
    }
    bool Append(std::int64_t number, std::u16string_view line) override;
    bool AppendUtf8(std::int64_t number, std::string_view line) override;

    bool Empty() const { return lines_.empty(); }
    /// As much as a chunk may hold before it passes its lines on.
    bool Full() const {
        return lines_.size() >= mostLines_ || bytes_.size() + 2 * decoded_.size() >= kMostBytes;
    }
    /// True once a line was kept as a view since the last Reset.
    bool MadeViews() const { return madeViews_; }
    /// Drops the lines; those passed on before stay passed on (they are not kept again).
    void Clear();
    /// Clear, and forgets what was passed on: for a new chunk.
    void Reset();
    /// Moves the leading lines that end at or before `pieceEnd` (an offset in the piece) to
    /// `to`, which is empty, and keeps no line numbered up to the last of them from now on.
    /// Returns that number, or 0 when none moved.
    std::uint32_t MoveUpTo(std::size_t pieceEnd, KeptLines& to);
    void Swap(KeptLines& other) noexcept;

    /// Hands the lines to `sink`, numbered after `linesBefore`. Returns the number (within
    /// the chunk) of the line after which the sink asked to stop, or 0.
    std::uint32_t HandTo(LineSink& sink, std::int64_t linesBefore) const;

private:
    // A chunk's lines are numbered in 30 bits (a chunk has at most 2^30 bytes); the two
    // bits above tell where the line is kept.
    static constexpr std::uint32_t kDecoded = 1u << 31;  ///< in decoded_
    static constexpr std::uint32_t kView = 1u << 30;     ///< in views_
    static constexpr std::uint32_t kNumber = kView - 1;
    static constexpr std::size_t kMostBytes = std::size_t{1} << 20;

    // 16 bytes a line.
    struct Kept {
        std::size_t end;         ///< where the line ends in its arena (it starts where the
                                 ///< arena's previous line ends), or its index in views_
        std::uint32_t number;    ///< within the chunk, from 1, with the bits above
        std::uint32_t pieceEnd;  ///< offset of its end in the piece; 0 for decoded lines
    };
    void Added();

    std::vector<Kept> lines_;
    std::string bytes_;
    std::u16string decoded_;
    std::vector<std::string_view> views_;
    std::uint32_t passedThrough_ = 0;
    bool madeViews_ = false;
    const char* piece_ = nullptr;
    PieceProgress* watch_ = nullptr;
    std::size_t mostLines_ = 0;
};

}  // namespace pelmark
