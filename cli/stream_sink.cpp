#include "cli/stream_sink.h"

#include <unistd.h>

#include <cerrno>

#include "platform/failure.h"
#include "platform/file_access.h"
#include "platform/file_write.h"
#include "platform/utf.h"

namespace pelmark {

StreamSink::StreamSink(int fd, StreamOptions options) : fd_(fd), options_(options) {
    if (!options_.countOnly) buffer_.reserve(kFlushAt + 4096);
}

void StreamSink::StartLine(std::int64_t number) {
    if (options_.lineNumbers) {
        buffer_ += std::to_string(number);
        buffer_ += ':';
    }
}

void StreamSink::EndLine() {
    buffer_ += '\n';
    if (options_.lineBuffered || buffer_.size() >= kFlushAt) Flush();
}

bool StreamSink::Append(std::int64_t number, std::u16string_view line) {
    ++count_;
    if (options_.countOnly) return true;
    StartLine(number);
    AppendUtf16AsUtf8(buffer_, line);
    EndLine();
    return true;
}

bool StreamSink::AppendUtf8(std::int64_t number, std::string_view line) {
    ++count_;
    if (options_.countOnly) return true;
    StartLine(number);
    buffer_.append(line);
    EndLine();
    return true;
}

void StreamSink::Finish() {
    if (options_.countOnly) buffer_ = std::to_string(count_) + "\n";
    Flush();
}

void StreamSink::Abandon() noexcept {
    if (options_.countOnly) return;
    try {
        Flush();
    } catch (...) {
    }
}

void StreamSink::Flush() {
    std::string pending;
    pending.swap(buffer_);  // nothing is written twice, even after a failure
    WriteToStandardOutput(fd_, pending);
    pending.clear();
    buffer_.swap(pending);  // keeps the reserved capacity
}

void WriteToStandardOutput(int fd, std::string_view bytes) {
    if (const int error = WriteAll(fd, bytes); error != 0) {
        throw Failure(u"Cannot write to standard output. " + SystemErrorText(error));
    }
}

}  // namespace pelmark
