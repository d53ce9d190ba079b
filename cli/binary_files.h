// The start of a file, looked at before it is read: binary files as grep tells them (a NUL
// byte among the first 64 KiB, unless a UTF-16 byte-order mark or a UTF-16 encoding chosen
// says the NULs are half characters; with UTF-8 chosen, bytes that are no UTF-8), and files
// whose read would wait.
#pragma once

#include <cstdint>
#include <string_view>

#include "filter/reading/input_encoding.h"
#include "filter/results/line_sink.h"

namespace pelmark {

class CriteriaMatcher;

/// What the start of a file says, read without moving its offset.
struct FileStart {
    bool binary = false;
    /// errno of that read: EAGAIN when it would wait (as /proc/kmsg's does for a reader
    /// opened without waiting), which a read of the whole file would do as well.
    int error = 0;
};

/// Looks at the start of the regular file open as `fd` (from its offset with `fromOffset`,
/// as standard input is read, else from 0); anything that cannot be read so (a pipe, a
/// device) is taken for text.
FileStart LookAtStart(int fd, EncodingChoice encoding, bool fromOffset = false);

/// The same for the file `path`, opened for the look without waiting on a pipe.
bool LooksBinaryAt(const char* path, EncodingChoice encoding);

/// Takes the lines of a binary file only to learn whether one is kept: the run stops at the
/// first. With `selector`, it is handed every line and keeps those it matches.
class BinaryMatchSink : public LineSink {
public:
    explicit BinaryMatchSink(CriteriaMatcher* selector) : selector_(selector) {}
    bool Append(std::int64_t number, std::u16string_view line) override;
    bool AppendUtf8(std::int64_t number, std::string_view line) override;
    bool Matched() const { return matched_; }

private:
    CriteriaMatcher* selector_;
    bool matched_ = false;
};

}  // namespace pelmark
