// Tests one line against the filled-in criteria in the fixed order Starts with, Ends with,
// Contains, Lacks, RegEx; the first that fails rejects the line.
//
// Unticked boxes lower only A..Z (on both sides) for the first four criteria. Starts with
// and Ends with compare under the user's collation (LocaleEquality); Contains and Lacks
// search code units exactly; RegEx searches the line as read.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "filter/criteria.h"
#include "filter/regex_criterion.h"
#include "platform/locale_equality.h"

namespace pelmark {

class CriteriaMatcher {
public:
    /// `equality` may be shared between matchers; by default the user's collation is used.
    explicit CriteriaMatcher(const FilterCriteria& criteria,
                             std::shared_ptr<const LocaleEquality> equality = nullptr);

    bool Matches(std::u16string_view line);

private:
    struct Affix {
        bool filled = false;
        bool caseSensitive = false;
        std::u16string text;  ///< lowered when not case-sensitive
    };
    struct Occurrence {
        bool filled = false;
        bool lowerLine = false;  ///< the search needs the lowered line
        std::u16string text;     ///< lowered when not case-sensitive
    };

    bool StartsWith(std::u16string_view line);
    bool EndsWith(std::u16string_view line);
    bool Occurs(const Occurrence& needle, std::u16string_view line);

    std::shared_ptr<const LocaleEquality> equality_;
    Affix startsWith_, endsWith_;
    Occurrence contains_, lacks_;
    std::unique_ptr<RegexCriterion> regex_;
    std::u16string lowered_;   ///< scratch: the lowered line or affix
    bool loweredValid_ = false;
};

}  // namespace pelmark
