// The code units that every match of a compiled pattern holds, as PCRE reports them, looked
// for in the whole line before a search. PCRE itself looks for its required unit only
// within 1,000 units of the line's end, so a long line without it costs a backtracking
// search at every start position.
#pragma once

#include <cstddef>
#include <string_view>

namespace pelmark {

/// Code units at least this many are worth a look of their own; below, PCRE's own check
/// covers the whole line.
inline constexpr std::size_t kRequiredUnitsWorthALook = 1000;

class RequiredUnits {
public:
    RequiredUnits() = default;
    /// `first` and `required` are what PCRE reports (-1 for none); units beyond ASCII are
    /// ignored. `caseless`: the pattern may match them in either case.
    RequiredUnits(int first, int required, bool caseless);

    /// True when `line` cannot hold a match because a required unit is missing. A line with
    /// any unit beyond ASCII is never ruled out: caseless matching pairs characters there
    /// with ASCII letters (K with U+212A, s with U+017F, ...).
    bool RuleOut(std::string_view line) const;
    bool RuleOut(std::u16string_view line) const;

    /// True when the pattern may turn on caseless matching by an inline option, such as
    /// (?i) or (?mi-s:, even one that turns it off again.
    static bool MayTurnOnCaseless(std::u16string_view pattern);

private:
    template <typename Unit>
    bool RuleOutUnits(const Unit* line, std::size_t size) const;
    // Each wanted unit in both cases when caseless; 0 when none is wanted.
    char wanted_[2][2] = {{0, 0}, {0, 0}};
    int count_ = 0;
};

}  // namespace pelmark
