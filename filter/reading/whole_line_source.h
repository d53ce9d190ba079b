// Whole lines out of a growing input: bytes are handed on only up to the last line break
// that has arrived, so a line written in two halves comes out once, whole. A CR at the end
// of what has arrived waits for the next unit, which may make it a CR LF. When the file
// ends for good (replaced, cut, removed), its last line goes out as it is, break or none.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "filter/reading/input_encoding.h"
#include "platform/growing_file.h"

namespace pelmark {

/// The units a file's line breaks are made of.
enum class LineUnit { Byte, Utf16Le, Utf16Be };

/// The units of text in `encoding`: UTF-16 in two-byte units, every other one in bytes
/// (CR and LF never occur inside a character of a code page, UTF-8 or UTF-7).
LineUnit LineUnitOf(InputEncoding encoding);

/// Decides a file's units from its first bytes: at least four, or fewer that cannot be the
/// start of a byte-order mark, or all there were when the file ended.
using LineUnitChoice = std::function<LineUnit(std::string_view firstBytes)>;

struct LinePiece {
    enum class Kind {
        Lines,      ///< `bytes`: whole lines of the current file, each with its break, but
                    ///< for the last one of a file that has ended
        NewFile,    ///< the pieces after come from another file, from its start
        Truncated,  ///< the file was cut; the pieces after read it again from its start
        Removed,    ///< the name leads nowhere; waiting for a file to come back under it
        Stopped,    ///< the stop ended a wait; `bytes` holds the line begun, without its break
    };
    Kind kind = Kind::Lines;
    /// The piece owns its bytes, so that it can be handed to another thread as it is.
    std::string bytes;
};

class WholeLineSource {
public:
    /// `chooseUnit` is asked once per file, before the file's first piece.
    WholeLineSource(GrowingInput& input, LineUnitChoice chooseUnit, std::size_t readSize = 1 << 16);

    /// The next piece or event. Throws what the input throws.
    LinePiece Next();

private:
    /// Bytes of Pending() up to the last break that is sure, or 0.
    std::size_t WholeLinesLength() const;
    std::string_view Pending() const { return {buffer_.data(), end_}; }
    /// The first `length` pending bytes, which leave the buffer.
    std::string TakePending(std::size_t length);
    /// Decides the units once enough of the file's start has arrived (or `ended`).
    void DecideUnit(bool ended);
    /// Hands out what is pending of the file that ended, then `event` on the next call.
    LinePiece EndFile(LinePiece::Kind event);
    GrowingInput& input_;
    LineUnitChoice chooseUnit_;
    std::size_t readSize_;
    /// buffer_[0, end_) has been read and not handed out; it starts at a unit's start. The
    /// rest is room for the next read.
    std::string buffer_;
    std::size_t end_ = 0;
    std::optional<LineUnit> unit_;          ///< none until the current file's start decided it
    std::optional<LinePiece::Kind> event_;  ///< said on the next call, after the last piece
};

}  // namespace pelmark
