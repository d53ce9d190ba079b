// Where a filter run puts the lines that pass: the line store of the window, or a stream.
#pragma once

#include <string>
#include <string_view>

#include "platform/utf.h"

namespace pelmark {

class LineSink {
public:
    virtual ~LineSink() = default;
    /// The run is about to hand out lines: the previous result is dropped here. Not called
    /// when the run fails before the file is open.
    virtual void Begin() {}
    /// One passing line, without its break, exactly as read.
    virtual void Append(std::u16string_view line) = 0;
    /// The same for a line of well-formed UTF-8; sinks that keep UTF-8 take it as it is.
    virtual void AppendUtf8(std::string_view line) {
        std::u16string text;
        AppendValidUtf8AsUtf16(text, line);
        Append(text);
    }
    /// The run is over, whether it completed or failed after Begin.
    virtual void End() {}
};

}  // namespace pelmark
