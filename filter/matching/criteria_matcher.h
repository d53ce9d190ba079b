// Tests one line against the filled-in criteria in the fixed order Starts with, Ends with,
// Contains, Lacks, RegEx, then the command line's patterns; the first that fails rejects the
// line (and keeps it when the criteria are inverted).
//
// Unticked boxes lower only A..Z (on both sides) for the first four criteria. Starts with
// and Ends with compare under the user's collation (LocaleEquality); Contains and Lacks
// search code units exactly; RegEx searches the line as read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filter/matching/any_of_search.h"
#include "filter/matching/criteria.h"
#include "filter/matching/regex_criterion.h"
#include "filter/text/byte_search.h"
#include "platform/locale_equality.h"
#include "platform/stop_flag.h"

namespace pelmark {

class CriteriaMatcher {
public:
    /// `equality` may be shared between matchers; by default the user's collation is used.
    explicit CriteriaMatcher(const FilterCriteria& criteria,
                             std::shared_ptr<const LocaleEquality> equality = nullptr);

    /// From now on the RegEx search looks at `stop` before each line, and throws Stopped
    /// once it is set.
    void WatchStop(const StopFlag* stop);

    bool Matches(std::u16string_view line);

    /// The same test on a line of well-formed UTF-8, with the same answer, mostly without
    /// widening the line.
    bool MatchesUtf8(std::string_view line);

    /// A search every passing line must contain a match of, for scanning whole pieces of
    /// a UTF-8 file at once (Contains, else the texts the pattern requires that narrow the
    /// lines most; none that holds a line break); null when there is none. Lines it skips would
    /// have been rejected before reaching the pattern, or the pattern would not have matched them.
    /// Call it before the lines: MatchesUtf8 then leaves to it what it finds. Call its NewText for
    /// each piece. The first call chooses, among the pattern's sets of texts, the one that hits the
    /// fewest lines of `sample` (the start of the text the run reads first).
    const AnyOfByteSearcher* Utf8Prefilter(std::string_view sample = {});

    /// The same prefilter for pieces of UTF-16 text (Matches then tests the lines it hits).
    const AnyOfUtf16Searcher* Utf16Prefilter();

    /// Announces a piece of UTF-8 text whose lines MatchesUtf8 will see next, in order:
    /// Contains and Lacks then search the whole piece once instead of every line.
    void BeginUtf8Region(std::string_view region);

private:
    struct Affix {
        bool filled = false;
        bool caseSensitive = false;
        std::u16string text;  ///< lowered when not case-sensitive
    };
    struct Occurrence {
        bool filled = false;
        bool lowerLine = false;              ///< the search needs the lowered line
        std::u16string text;                 ///< lowered when not case-sensitive
        std::optional<ByteSearcher> bytes;   ///< the same search on UTF-8, when it is one
        std::optional<Utf16Searcher> units;  ///< the search on UTF-16 lines as read
        const char* nextHit = nullptr;       ///< first hit at or after the last line's start
        bool nextHitKnown = false;
    };

    /// The criteria and patterns alone, before `invert_`.
    bool Passes(std::u16string_view line);
    bool PassesUtf8(std::string_view line);
    bool StartsWith(std::u16string_view line);
    bool EndsWith(std::u16string_view line);
    bool Occurs(const Occurrence& needle, std::u16string_view line);
    bool StartsWithUtf8(std::string_view line);
    bool EndsWithUtf8(std::string_view line);
    bool OccursUtf8(Occurrence& needle, std::string_view line);
    /// The whole line widened, once per line.
    std::u16string_view Widened(std::string_view line);

    std::shared_ptr<const LocaleEquality> equality_;
    Affix startsWith_, endsWith_;
    Occurrence contains_, lacks_;
    std::unique_ptr<RegexCriterion> regex_;
    std::unique_ptr<RegexCriterion> patterns_;  ///< patterns given beside RegEx
    bool invert_ = false;
    std::u16string lowered_;  ///< scratch: a lowered affix
    std::u16string widened_;  ///< scratch: a UTF-8 line as UTF-16
    bool widenedValid_ = false;
    std::u16string affix_;  ///< scratch: the widened start or end of a UTF-8 line
    bool printableAsciiIsExact_ = false;
    bool startsWithAscii_ = false, endsWithAscii_ = false;
    /// A printable ASCII affix as 8-byte words, for comparing a line's bytes in place.
    struct AsciiAffix {
        AsciiAffix() = default;
        explicit AsciiAffix(std::string_view text);
        std::vector<std::uint64_t> words;
        std::size_t size = 0;
    };
    enum class QuickAnswer { Equal, Different, Unknown };
    static QuickAnswer QuickCompare(const char* bytes, std::size_t available,
                                    const AsciiAffix& affix, bool lower);
    AsciiAffix startsWithAsciiText_, endsWithAsciiText_;
    std::string_view region_;
    bool prefilterChosen_ = false;
    const AnyOfByteSearcher* prefilter_ = nullptr;
    bool utf16PrefilterChosen_ = false;
    const AnyOfUtf16Searcher* utf16Prefilter_ = nullptr;
    std::optional<AnyOfByteSearcher> containsPrefilter8_;
    std::optional<AnyOfUtf16Searcher> containsPrefilter16_;
    // Sets of texts every match of the pattern contains one of, the strongest first: a line
    // without any text of a set is rejected before the pattern runs. The first of a list
    // may also serve as the prefilter; it is tested again all the same, since not every
    // line comes through the prefilter.
    void PrepareRegexLiterals();
    bool RegexLiteralsAbsent(std::string_view line) const;
    bool RegexLiteralsAbsent(std::u16string_view line) const;
    bool regexLiteralsPrepared_ = false;
    std::vector<AnyOfByteSearcher> regexLiterals8_;
    std::vector<AnyOfUtf16Searcher> regexLiterals16_;
};

}  // namespace pelmark
