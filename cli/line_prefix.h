// What goes before a printed line: "name:number:" for a kept line, "name-number-" for a
// context line, each part in its colour; and the lines that carry only a name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/colour.h"

namespace pelmark {

struct PrefixOptions {
    bool withName = false;       ///< the file name first
    bool withNumber = false;     ///< the line's number next
    bool nullAfterName = false;  ///< NUL, uncoloured, in place of the separator after a name
};

class LinePrefix {
public:
    LinePrefix(PrefixOptions options, Palette palette) : options_(options), palette_(palette) {}

    /// Appends the prefix of line `number` of `name`; `separator` is ':' for a kept line
    /// and '-' for a context line.
    void Append(std::string& out, std::string_view name, std::int64_t number, char separator) const;
    /// "--", the line between two groups of context.
    void AppendGroupSeparator(std::string& out) const;
    /// `name` alone, as -l and -L print it: then LF, or NUL with --null.
    void AppendNameLine(std::string& out, std::string_view name) const;
    /// "name:count" as -c prints it with names, or "count".
    void AppendCountLine(std::string& out, std::string_view name, std::int64_t count) const;

    const Palette& Colours() const { return palette_; }
    bool WithNumber() const { return options_.withNumber; }

private:
    void AppendName(std::string& out, std::string_view name) const;
    void AppendSeparator(std::string& out, char separator) const;

    PrefixOptions options_;
    Palette palette_;
};

}  // namespace pelmark
