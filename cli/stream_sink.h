// Kept lines written to standard output as UTF-8, each followed by LF: block-buffered, or
// one write per line when they must show as they are found.
#pragma once

#include <cstdint>
#include <string>

#include "filter/line_sink.h"

namespace pelmark {

/// Writes all of `bytes` to `fd` (standard output); throws Failure "Cannot write to
/// standard output. <system text>".
void WriteToStandardOutput(int fd, std::string_view bytes);

struct StreamOptions {
    bool lineBuffered = false;  ///< write each line as it comes
    bool lineNumbers = false;   ///< "<number>:" before each line
    bool countOnly = false;     ///< print only the number of lines, at Finish
};

class StreamSink : public LineSink {
public:
    /// `fd` may be -1 for a standard output that was closed: writing then fails.
    StreamSink(int fd, StreamOptions options);

    bool Append(std::int64_t number, std::u16string_view line) override;
    bool AppendUtf8(std::int64_t number, std::string_view line) override;
    /// Writes what is left (or the count); throws Failure on a write error.
    void Finish() override;
    /// Writes what is buffered as far as it goes; errors are not reported, as the run's
    /// own failure is.
    void Abandon() noexcept override;
    std::int64_t Count() const { return count_; }

private:
    void StartLine(std::int64_t number);
    void EndLine();
    /// Throws Failure "Cannot write to standard output. <system text>".
    void Flush();

    static constexpr std::size_t kFlushAt = 1 << 16;
    int fd_;
    StreamOptions options_;
    std::string buffer_;
    std::int64_t count_ = 0;
};

/// -q: ends the run at the first kept line.
class QuietSink : public LineSink {
public:
    bool Append(std::int64_t, std::u16string_view) override { return Stop(); }
    bool AppendUtf8(std::int64_t, std::string_view) override { return Stop(); }
    bool KeptAny() const { return keptAny_; }

private:
    bool Stop() {
        keptAny_ = true;
        return false;
    }
    bool keptAny_ = false;
};

}  // namespace pelmark
