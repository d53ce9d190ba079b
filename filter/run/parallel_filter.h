// Filters UTF-8 input of a regular file on several threads. The file is cut into chunks of
// a fixed size; a chunk owns the lines that start in it, and a worker reads, checks and
// matches them on its own. The calling thread hands the results to the sink in file
// order, so the sink sees what a single thread would give it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/matching/criteria.h"

namespace pelmark {

class InputFile;
class LineSink;
struct RunControl;

struct ParallelFilterOptions {
    std::size_t chunkSize = 1 << 20;
    unsigned threads = 0;           ///< 0: one per processor this process may use
    std::size_t blockSize = 4096;   ///< the logical block of the reader that takes over
    bool mapFile = false;           ///< read the file in place, mapped, rather than copies
    RunControl* control = nullptr;  ///< progress and stop, as FilterRunOptions has them
    /// The kept lines a chunk holds before its worker passes them on, or waits to: what
    /// the run holds stays within this times the chunks in flight, however many lines the
    /// file has.
    std::size_t chunkKeptLines = 16384;
};

/// Filters the lines of `file` (a regular file) from byte `start` on, which are UTF-8, or,
/// when `lenient`, UTF-8 whose ill-formed bytes read as U+FFFD. Passing lines go to `sink`;
/// `linesRead` counts the lines read.
///
enum class ParallelEnd {
    Done,         ///< the whole file was filtered
    SinkStopped,  ///< the sink asked to stop after line `linesRead`
    /// Strict UTF-8 holds an ill-formed byte: the first `linesRead` lines have been
    /// filtered, all of them lines that a reader of logical blocks hands out before it
    /// fails, and such a reader must go on after them to find the exact point of failure.
    IllFormed,
    /// The run's control asked to stop: the lines tested before it have been handed out,
    /// `linesRead` of them read.
    Stopped,
};

/// Throws what a read, the matcher (a RegexGaveUp as the Failure naming its line) or the sink
/// throws, or what failed in a worker, after the lines before.
ParallelEnd FilterUtf8InParallel(InputFile& file, std::uint64_t start, bool lenient,
                                 const FilterCriteria& criteria, LineSink& sink,
                                 const ParallelFilterOptions& options, std::int64_t& linesRead);

}  // namespace pelmark
