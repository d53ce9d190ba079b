// Standard output shared by the files of a run: block-buffered, or one write per line when
// lines must show as they are found.
#pragma once

#include <string>
#include <string_view>

namespace pelmark {

class PrintedOutput {
public:
    /// `fd` may be -1 for a standard output that was closed: writing then fails.
    PrintedOutput(int fd, bool lineBuffered);
    /// Keeps everything in Buffer(), for another output to print later.
    struct Capture {};
    explicit PrintedOutput(Capture) : fd_(-1), lineBuffered_(false), capturing_(true) {}

    /// Where the next line goes; call LineDone once it is complete.
    std::string& Buffer() { return buffer_; }
    /// Writes out now when each line must show, or when enough is buffered.
    void LineDone() {
        if (!capturing_ && (lineBuffered_ || buffer_.size() >= kFlushAt)) Flush();
    }
    /// Adds `bytes` to the line in Buffer(); a long piece is written out at once, after
    /// what is buffered, instead of being copied: a line of a gigabyte costs no second one.
    void Append(std::string_view bytes);
    /// Throws Failure "Cannot write to standard output. <system text>".
    void Flush();
    /// The descriptor written to; -1 when capturing or closed.
    int Fd() const { return fd_; }
    /// True once a write failed: nothing more can be printed.
    bool WriteFailed() const { return writeFailed_; }

    /// Set once a line was printed with context around it: later groups are parted by "--".
    bool groupPrinted = false;

private:
    static constexpr std::size_t kFlushAt = 1 << 16;
    int fd_;
    bool lineBuffered_;
    bool capturing_ = false;
    bool writeFailed_ = false;
    std::string buffer_;
};

}  // namespace pelmark
