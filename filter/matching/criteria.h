// The five criteria of a filter run as plain values.
#pragma once

#include <string>

namespace pelmark {

struct Criterion {
    std::u16string text;         ///< used exactly as typed; empty means not filled in
    bool caseSensitive = false;  ///< the "Case-Sensitive" box
    bool Filled() const { return !text.empty(); }
};

struct FilterCriteria {
    Criterion startsWith;
    Criterion endsWith;
    Criterion contains;
    Criterion lacks;
    Criterion regex;
    /// The command line's patterns as one regular expression (see PatternSetAsRegex): a
    /// line must match it as well. Empty: no patterns were given.
    Criterion patterns;
    /// The lines the tests above reject are kept, and those they pass are not.
    bool invert = false;
};

}  // namespace pelmark
