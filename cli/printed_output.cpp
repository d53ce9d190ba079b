#include "cli/printed_output.h"

#include "cli/stream_sink.h"

namespace pelmark {

PrintedOutput::PrintedOutput(int fd, bool lineBuffered) : fd_(fd), lineBuffered_(lineBuffered) {
    buffer_.reserve(kFlushAt + 4096);
}

void PrintedOutput::Append(std::string_view bytes) {
    if (capturing_ || bytes.size() < kFlushAt) {
        buffer_ += bytes;
        return;
    }
    Flush();
    writeFailed_ = true;  // until the write is through
    WriteToStandardOutput(fd_, bytes);
    writeFailed_ = false;
}

void PrintedOutput::Flush() {
    if (buffer_.empty() || capturing_) return;
    std::string pending;
    pending.swap(buffer_);  // nothing is written twice, even after a failure
    writeFailed_ = true;    // until the write is through
    WriteToStandardOutput(fd_, pending);
    writeFailed_ = false;
    pending.clear();
    buffer_.swap(pending);  // keeps the reserved capacity
}

}  // namespace pelmark
