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
};

}  // namespace pelmark
