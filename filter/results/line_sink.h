// Where a filter run puts the lines that pass: the line store of the window, or a stream.
//
// The contract: Begin, then any number of Append/AppendUtf8 calls, then exactly one of
// Finish (the run succeeded, or the sink asked it to stop; the sink completes its work and
// may fail) or Abandon (the run failed; the sink lets go without reporting anything and
// never throws). A sink's destructor does nothing that can fail.
#pragma once

#include <cstdint>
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
    /// One passing line, without its break, exactly as read; `number` is its number in the
    /// file, from 1. Returns true for the run to go on; false ends the run after this line
    /// as a good one (Finish follows). May throw, which ends the run as a failed one (the
    /// sink is then abandoned).
    virtual bool Append(std::int64_t number, std::u16string_view line) = 0;
    /// The same for a line of well-formed UTF-8; sinks that keep UTF-8 take it as it is.
    virtual bool AppendUtf8(std::int64_t number, std::string_view line) {
        std::u16string text;
        AppendValidUtf8AsUtf16(text, line);
        return Append(number, text);
    }
    /// The run read the whole file, or stopped where the sink asked: write out, close,
    /// publish. May throw; called once, only after a run that succeeded.
    virtual void Finish() {}
    /// The run failed after Begin (a failure of the reader, the matcher or the sink itself):
    /// release what is held. Never throws; the run's own failure is what gets reported.
    virtual void Abandon() noexcept {}
};

}  // namespace pelmark
