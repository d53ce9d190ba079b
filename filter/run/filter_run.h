// One filter run on plain values: choose the encoding, open the file, read it line by
// line, test each line, and hand the passing ones to a sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "filter/matching/criteria.h"
#include "filter/reading/input_encoding.h"
#include "filter/reading/line_reader.h"

namespace pelmark {

class CriteriaMatcher;
class InputFile;
class LineSink;
class LocaleEquality;
struct RunControl;

struct FilterRequest {
    std::string path;  ///< as typed; relative to the current folder
    FilterCriteria criteria;
    EncodingChoice encoding = EncodingChoice::AutoDetect;
    /// When 0 or more, this open descriptor (standard input) is read from where it stands,
    /// and `path` only names it in messages.
    int descriptor = -1;
};

/// How a run reads and matches; every choice gives the same lines, counts and failures.
struct FilterRunOptions {
    LineReaderOptions reader;         ///< how the file is cut into lines
    bool utf8AsBytes = true;          ///< keep UTF-8 as bytes and search UTF-8 and UTF-16
                                      ///< in whole pieces
    bool readAhead = true;            ///< read ahead on a second thread, and match UTF-8
                                      ///< regular files on several
    std::size_t chunkSize = 1 << 20;  ///< bytes each of those threads matches at a time
    unsigned matchThreads = 0;        ///< 0: one per processor
    /// Those threads read the file in place, mapped, rather than into buffers of their own.
    /// Measured on virtual machines with the file cached, reading a mapping costs about
    /// twice as much as read calls into a buffer that stays in the cache.
    bool mapFile = false;
    /// The kept lines each of those threads holds of a chunk before it passes them on.
    std::size_t chunkKeptLines = 16384;
    /// Progress for a watcher on another thread, and its way to stop the run: a stopped
    /// run ends as a good one (Finish follows) with the lines kept so far.
    RunControl* control = nullptr;
    /// The collation Starts with and Ends with compare under, shared by the runs over many
    /// files so that each does not load its own; null: the run loads the user's.
    std::shared_ptr<const LocaleEquality> equality;
    /// A matcher made from the request's criteria, for runs that follow each other on one
    /// thread: the pattern is compiled once instead of for each of many small files. Null:
    /// the run makes its own. (The match threads of a large file make their own anyway.)
    CriteriaMatcher* matcher = nullptr;
};

/// Runs the filter and returns the number of lines read. Throws Failure (open failure,
/// no mapping, pattern error, or what the sink throws); lines handed to the sink before a
/// failure stay there. After the sink's Begin, exactly one of Finish (the whole file was
/// read, or the sink asked to stop) or Abandon (a failure) follows.
std::int64_t RunFilter(const FilterRequest& request, LineSink& sink,
                       const FilterRunOptions& options = {});
/// Runs the filter over `file`, open already (the request's path and descriptor are not
/// looked at), as the other RunFilter does.
std::int64_t RunFilter(InputFile& file, const FilterRequest& request, LineSink& sink,
                       const FilterRunOptions& options = {});

}  // namespace pelmark
