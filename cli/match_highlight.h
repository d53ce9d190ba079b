// Where the criteria match inside a kept line, for colour: Starts with and Ends with where
// they match, each occurrence of Contains, and each match of RegEx and of the patterns.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/colour.h"
#include "filter/matching/criteria.h"
#include "filter/matching/regex_criterion.h"

namespace pelmark {

class MatchHighlighter {
public:
    explicit MatchHighlighter(const FilterCriteria& criteria);

    /// Appends `line` (UTF-8) to `out` with each matching part in the palette's match colour.
    void Append(std::string& out, std::string_view line, const Palette& palette);

    using Span = std::pair<std::size_t, std::size_t>;  ///< [begin, end) in bytes
    /// The matching parts of `line`, in order, none empty; parts that overlap are one.
    /// None when the criteria are inverted: a kept line then matches nothing.
    const std::vector<Span>& Parts(std::string_view line);

private:
    void AddPatternMatches(RegexCriterion& regex);
    void AddAffixes(std::string_view line);
    void AddOccurrences(std::string_view line);
    void AddRegexMatches(std::string_view line);

    std::string startsWith_, endsWith_, contains_;  ///< UTF-8, lowered when case is ignored
    bool startsWithExact_, endsWithExact_, containsExact_;
    std::unique_ptr<RegexCriterion> regex_;
    std::unique_ptr<RegexCriterion> patterns_;  ///< the command line's patterns
    bool invert_;
    std::vector<Span> parts_;          ///< scratch: the merged parts
    std::vector<Span> spans_;          ///< scratch: the parts of the current line
    std::u16string wide_;              ///< scratch: the line as UTF-16 for the pattern
    std::vector<std::size_t> byteOf_;  ///< scratch: byte offset of each UTF-16 unit
};

}  // namespace pelmark
