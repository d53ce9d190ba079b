// Colour in printed output: whether to use it, and the escapes of each part of a line,
// with the colours grep users know (matches bold red, names magenta, numbers green,
// separators cyan).
#pragma once

#include <string>
#include <string_view>

#include "cli/command_line.h"

namespace pelmark {

/// True when printed output to `fd` gets colour: always, or with auto when `fd` is a
/// terminal other than a dumb one and NO_COLOR is not set to a non-empty value.
bool ColourWanted(ColourWhen when, int fd);

/// The escapes around each part; all empty when colour is off.
struct Palette {
    std::string_view match, name, number, separator;  ///< what starts each part
    std::string_view end;                             ///< what ends any of them

    static Palette Off() { return {}; }
    static Palette Standard();

    /// `text` wrapped in `start` and `end`, appended to `out`.
    void Paint(std::string& out, std::string_view start, std::string_view text) const {
        out += start;
        out += text;
        out += end;
    }
};

}  // namespace pelmark
