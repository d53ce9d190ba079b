// The RegEx criterion: a PCRE2 pattern in UTF mode with any Unicode newline, caseless
// unless the box is ticked, searched anywhere in the line as read. The pattern is compiled
// when the first line reaches it, so an invalid pattern that no line reaches goes unnoticed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filter/matching/literal_sequence.h"
#include "filter/matching/required_units.h"
#include "platform/failure.h"
#include "platform/stop_flag.h"

namespace pelmark {

/// PCRE gave up on a line (too many steps, too deep): the search has no answer.
/// The run that meets it ends with OnLine's message, which names the line.
class RegexGaveUp : public Failure {
public:
    explicit RegexGaveUp(std::u16string reason) : Failure(std::move(reason)) {}
    /// "<reason> on line 1,234", the number as the status bar writes counts.
    std::u16string OnLine(std::int64_t lineNumber) const;
};

class RegexCriterion {
public:
    RegexCriterion(std::u16string pattern, bool caseSensitive);
    ~RegexCriterion();
    RegexCriterion(const RegexCriterion&) = delete;
    RegexCriterion& operator=(const RegexCriterion&) = delete;

    /// True when the pattern matches somewhere in `line`. Throws Failure
    /// "Error in regular expression at offset %d: %s" when the pattern does not compile,
    /// and RegexGaveUp when PCRE cannot answer for this line: when one start position needs
    /// more steps than PCRE's limit (or the pattern's own), when the start positions together
    /// need far more than PCRE answers in (see pcre_program.h), or when it nests too deeply.
    bool Matches(std::u16string_view line);

    /// The same search on a line of well-formed UTF-8, with the same answer; the pattern
    /// runs on the bytes unless it holds \C (one code unit), whose meaning differs there.
    bool MatchesUtf8(std::string_view line);

    /// From now on each search looks at `stop` first and at each start position PCRE tries
    /// in the line; once it is set, the search throws Stopped.
    void WatchStop(const StopFlag* stop) { stop_ = stop; }

    /// Compiles the pattern now; false when it does not compile (Matches then throws).
    bool TryCompile();

    const std::u16string& Pattern() const { return pattern_; }
    bool CaseSensitive() const { return caseSensitive_; }

    /// The first match in `line` (valid UTF-16) that starts at or after unit `from`, as
    /// [begin, end) in code units; none when there is no match. Throws as Matches does.
    std::optional<std::pair<std::size_t, std::size_t>> FindMatch(std::u16string_view line,
                                                                 std::size_t from);

private:
    void Compile();
    std::u16string compileError_;

    std::u16string pattern_;
    std::u16string compiledPattern_;  ///< the pattern as PCRE2 reads it, set by Compile
    bool caseSensitive_;
    struct Compiled;
    struct CompiledUtf8;
    Compiled* compiled_ = nullptr;
    CompiledUtf8* compiledUtf8_ = nullptr;
    bool utf8Unusable_ = false;
    std::optional<LiteralSequence> sequence_;  ///< when the pattern is one, set by Compile
    RequiredUnits requiredUnits_;              ///< of the UTF-16 pattern, set by Compile
    RequiredUnits requiredUnitsUtf8_;          ///< of the UTF-8 pattern
    std::u16string scratch_;
    std::u16string scratchUtf8_;  ///< a UTF-8 line widened when the bytes cannot be searched
    const StopFlag* stop_ = nullptr;
};

}  // namespace pelmark
