// Filters pieces of UTF-8 text made of whole lines, the way every UTF-8 run does it:
// a whole piece is searched at once when the criteria give a prefilter, and only the
// lines it hits are tested.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pelmark {

class CriteriaMatcher;
class LineSink;

/// How filtering a piece ended.
enum class PieceEnd {
    Done,         ///< every line of the piece was filtered
    SinkStopped,  ///< the sink asked to stop after a line
    NotChecked,   ///< FilterUncheckedUtf8Piece only: check the piece and filter it again
};

/// How far the filtering of a piece has come, for a watcher on another thread: where the
/// line being tested starts in the piece (a slow pattern may spend seconds on one piece,
/// and the watcher sees it move all the same). It is also the watcher's moment to take the
/// lines kept so far: once Want was called, from any thread, the next Note calls Pass,
/// on the thread that filters, before it tests that line.
class PieceProgress {
public:
    void Note(std::size_t offset) {
        at.store(offset, std::memory_order_relaxed);
        if (wanted_.load(std::memory_order_relaxed)) {
            wanted_.store(false, std::memory_order_relaxed);
            Pass();
        }
    }
    void Want() { wanted_.store(true, std::memory_order_relaxed); }
    /// For a new piece, without a Pass.
    void Restart() {
        at.store(0, std::memory_order_relaxed);
        wanted_.store(false, std::memory_order_relaxed);
    }

    std::atomic<std::size_t> at{0};

protected:
    ~PieceProgress() = default;
    /// May throw, which ends the piece's filtering as a failure of the line would.
    virtual void Pass() {}

private:
    std::atomic<bool> wanted_{false};
};

/// Hands the passing lines of `piece` (whole lines, each with its break; only the file's
/// last line may lack one) to `sink`, numbered on from `linesRead`, which counts every line
/// of the piece, also the one whose test throws. `illFormed`: the piece is lenient input
/// holding ill-formed bytes; its well-formed lines go out as bytes, the others decoded with
/// U+FFFD for each ill-formed subsequence. `progress`, when given, is noted before each line
/// is tested.
PieceEnd FilterUtf8Piece(std::string_view piece, bool illFormed, CriteriaMatcher& matcher,
                         LineSink& sink, std::int64_t& linesRead,
                         PieceProgress* progress = nullptr);

/// FilterUtf8Piece for a piece whose UTF-8 has not been checked yet, which it checks on the
/// way: the scan for the prefilter's text notes whether the bytes it reads are all ASCII,
/// as most of a log is, and only the stretches that are not are read again by the check.
/// Every line is known to be well-formed before it reaches the matcher. Returns NotChecked
/// at the first stretch that is not well-formed, or at once when the criteria give no
/// prefilter; what it handed out and counted by then is to be discarded, and the piece
/// checked and filtered as usual.
PieceEnd FilterUncheckedUtf8Piece(std::string_view piece, CriteriaMatcher& matcher, LineSink& sink,
                                  std::int64_t& linesRead, PieceProgress* progress = nullptr);

}  // namespace pelmark
