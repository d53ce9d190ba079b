// Patterns as the command line takes them (grep's -e and -f): any of them may match a
// line. They become one regular expression for the RegEx engine, which then serves them
// with the same literal prefilters as the RegEx criterion.
#pragma once

#include <string>
#include <vector>

#include "filter/matching/criteria.h"

namespace pelmark {

struct PatternSet {
    std::vector<std::u16string> patterns;  ///< none: no line matches
    bool fixedStrings = false;             ///< each pattern is a text, not an expression
    bool ignoreCase = false;
    bool wholeWords = false;  ///< a match is neither preceded nor followed by a word character
    bool wholeLines = false;  ///< a match is the whole line (wins over wholeWords)
};

/// The set as one PCRE pattern, with its case choice: each pattern in a group of its own,
/// the groups as alternatives, wrapped for whole words or lines as grep -P wraps them.
Criterion PatternSetAsRegex(const PatternSet& set);

}  // namespace pelmark
