// Patterns that are nothing but plain texts joined by ".*", such as "ERROR.*refused", a
// common kind in log searches. Whether a line matches one follows from where its texts
// occur, which a needle search finds far faster than the pattern engine steps through the
// line, and without the engine's step limit.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "filter/text/byte_search.h"

namespace pelmark {

class LiteralSequence {
public:
    /// The sequence that `pattern` (in PCRE's syntax, with any Unicode newline, caseless
    /// unless `caseSensitive`) is; nothing when it is anything else, or when caseless
    /// matching of one of its characters is more than folding A..Z.
    static std::optional<LiteralSequence> Of(std::u16string_view pattern, bool caseSensitive);

    /// Whether the pattern matches somewhere in a line (which holds no CR or LF) of
    /// well-formed UTF-8, or of UTF-16. Nothing when a character that "." does not match
    /// (VT, FF, NEL, LS, PS) may lie between two texts: the pattern engine must decide.
    std::optional<bool> Matches(std::string_view line) const;
    std::optional<bool> Matches(std::u16string_view line) const;

private:
    std::vector<ByteSearcher> utf8_;
    std::vector<Utf16Searcher> utf16_;
};

}  // namespace pelmark
