// Kept lines streamed as UTF-8, each followed by LF, as they are found; nothing is held.
#pragma once

#include <cstdint>
#include <string>

#include "filter/line_sink.h"

namespace pelmark {

class StreamSink : public LineSink {
public:
    explicit StreamSink(int fd) : fd_(fd) { buffer_.reserve(kFlushAt + 4096); }
    ~StreamSink() override;

    void Append(std::u16string_view line) override;
    void AppendUtf8(std::string_view line) override;
    void End() override { Flush(); }
    std::int64_t Count() const { return count_; }
    /// Writes what is buffered; throws Failure "Stream write error".
    void Flush();

private:
    static constexpr std::size_t kFlushAt = 1 << 16;
    int fd_;
    std::string buffer_;
    std::int64_t count_ = 0;
};

}  // namespace pelmark
