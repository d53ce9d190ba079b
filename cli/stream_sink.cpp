#include "cli/stream_sink.h"

#include <unistd.h>

#include <cerrno>

#include "platform/failure.h"
#include "platform/utf.h"

namespace pelmark {

StreamSink::~StreamSink() {
    try {
        Flush();
    } catch (...) {
    }
}

void StreamSink::Append(std::u16string_view line) {
    AppendUtf16AsUtf8(buffer_, line);
    buffer_ += '\n';
    ++count_;
    if (buffer_.size() >= kFlushAt) Flush();
}

void StreamSink::AppendUtf8(std::string_view line) {
    buffer_.append(line);
    buffer_ += '\n';
    ++count_;
    if (buffer_.size() >= kFlushAt) Flush();
}

void StreamSink::Flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            buffer_.clear();
            throw Failure(u"Stream write error");
        }
        done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
}

}  // namespace pelmark
