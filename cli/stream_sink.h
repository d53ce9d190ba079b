// Writing to standard output, and the sink of -q, which prints nothing.
#pragma once

#include <cstdint>
#include <string>

#include "filter/results/line_sink.h"

namespace pelmark {

/// Writes all of `bytes` to `fd` (standard output); throws Failure "Cannot write to
/// standard output. <system text>".
void WriteToStandardOutput(int fd, std::string_view bytes);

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
