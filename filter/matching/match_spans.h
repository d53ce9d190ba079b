// Where each filled-in criterion matched inside a kept line, for marking in the result
// view: the Starts with and Ends with pieces, each occurrence of Contains, each RegEx match.
// Lacks marks nothing. The line is taken as UTF-16 and the spans are in its code units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filter/matching/criteria.h"
#include "filter/matching/regex_criterion.h"
#include "platform/locale_equality.h"

namespace pelmark {

enum class MatchKind : std::uint8_t { StartsWith, EndsWith, Contains, Regex };

struct MatchSpan {
    std::size_t begin = 0;  ///< first unit
    std::size_t end = 0;    ///< one past the last unit
    MatchKind kind = MatchKind::Contains;
    bool operator==(const MatchSpan&) const = default;
};

class MatchSpanFinder {
public:
    /// `equality` compares Starts with and Ends with as the filter does; by default the
    /// user's collation.
    explicit MatchSpanFinder(const FilterCriteria& criteria,
                             std::shared_ptr<const LocaleEquality> equality = nullptr);
    ~MatchSpanFinder();

    /// True when no criterion marks anything.
    bool Empty() const;

    /// The spans of `line`, ordered by their start. Empty when the pattern gives up on the
    /// line within its step budget: such a line is shown plain rather than half marked.
    std::vector<MatchSpan> Find(std::u16string_view line);

private:
    void AddAffixes(std::u16string_view line, std::vector<MatchSpan>& spans) const;
    void AddOccurrences(std::u16string_view line, std::vector<MatchSpan>& spans) const;
    /// False when the pattern gave up.
    bool AddRegexMatches(std::u16string_view line, std::vector<MatchSpan>& spans);
    /// The length of the piece at the start (or end) of `line` equal to `text`, or 0.
    std::size_t AffixLength(std::u16string_view line, const Criterion& text, bool atEnd) const;

    Criterion startsWith_, endsWith_;
    Criterion contains_;  ///< its text lowered (A..Z) when not case-sensitive
    std::unique_ptr<RegexCriterion> regex_;
    std::shared_ptr<const LocaleEquality> equality_;
};

}  // namespace pelmark
