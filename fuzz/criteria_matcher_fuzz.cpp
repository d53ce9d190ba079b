// The criteria matcher's fast UTF-8 paths against its plain UTF-16 path: for arbitrary
// criteria and lines, MatchesUtf8 on the bytes (line by line, and inside announced
// regions behind the prefilter as a filter run uses them) must answer as Matches does on
// the widened line, failures included. On long lines the pattern's answers (the whole line
// looked at for its required units, attempts under one budget) also match PCRE's own search.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filter/matching/criteria_matcher.h"
#include "filter/matching/literal_sequence.h"
#include "filter/matching/regex_criterion.h"
#include "filter/matching/regex_literals.h"
#include "filter/text/byte_search.h"
#include "filter/text/line_breaks.h"
#include "fuzz/fuzz_support.h"
#include "platform/ascii.h"
#include "platform/failure.h"
#include "platform/locale_equality.h"
#include "platform/utf.h"

namespace {

using pelmark::CriteriaMatcher;
using pelmark::fuzz::Check;

/// 1 for a match, 0 for none, and the failure's message otherwise.
struct Answer {
    int matched = -1;
    std::u16string failure;
    bool operator==(const Answer&) const = default;
};

template <typename Test>
Answer Ask(Test test) {
    Answer answer;
    try {
        answer.matched = test() ? 1 : 0;
    } catch (const pelmark::Failure& failure) {
        answer.failure = failure.Message();
    }
    return answer;
}

const std::shared_ptr<const pelmark::LocaleEquality>& Collation(int which) {
    static const std::shared_ptr<const pelmark::LocaleEquality> collations[] = {
        std::make_shared<pelmark::LocaleEquality>("en_US"),
        std::make_shared<pelmark::LocaleEquality>("tr_TR"),
        std::make_shared<pelmark::LocaleEquality>("da_DK"),
        std::make_shared<pelmark::LocaleEquality>("ja_JP"),
    };
    return collations[which];
}

pelmark::Criterion TakeCriterion(FuzzedDataProvider& provider, bool fill) {
    pelmark::Criterion criterion;
    criterion.caseSensitive = provider.ConsumeBool();
    std::string text = provider.ConsumeRandomLengthString(16);
    if (fill) criterion.text = pelmark::Utf8ToUtf16Lossy(text);
    return criterion;
}

// A pattern built from pieces that PCRE gives meaning to, so that quoting, comments,
// options, callouts, \C, limits and what is rewritten for PCRE2 ([\w-.], \y, \8) meet
// quantifiers, alternatives and groups far more often than random bytes would make them;
// also alternations of words, and characters that caseless matching folds beyond ASCII
// (ſ, ß, İ, σ, ς, µ, Å).
pelmark::Criterion TakePattern(FuzzedDataProvider& provider, bool fill) {
    static const char* const kPieces[] = {"a",
                                          "b",
                                          "ab",
                                          "\\C",
                                          "(?C1)",
                                          "(?C)",
                                          "\\Q",
                                          "\\E",
                                          "\\Qa*\\E",
                                          "(?#c)",
                                          "(?#",
                                          "(?i)",
                                          "(?-i)",
                                          "(?x)",
                                          " ",
                                          "#c\n",
                                          "*",
                                          "?",
                                          "+",
                                          "{0,3}",
                                          "{2}",
                                          "{,2}",
                                          "*?",
                                          "++",
                                          "|",
                                          "(",
                                          ")",
                                          "(?:",
                                          "(?=",
                                          "(?!",
                                          "(?(?C9)(?=a)",
                                          ".",
                                          "^",
                                          "$",
                                          "[ab]",
                                          "[\\w-.]",
                                          "[a-\\d]",
                                          "\\y",
                                          "\\8",
                                          "(?X)",
                                          "(*LIMIT_MATCH=50)",
                                          "(a|aa)*",
                                          "\\d",
                                          "\\x{e9}",
                                          "\xC3\xA9",
                                          "\\",
                                          "(*UTF)",
                                          "(a|b)*",
                                          "(a+)+",
                                          "ERROR",
                                          ".*",
                                          "\\.",
                                          "\\cA",
                                          "\\x61",
                                          "\\1",
                                          "\\K",
                                          "{",
                                          "}",
                                          "]",
                                          "+?",
                                          "*+",
                                          "\xE2\x84\xAA",
                                          "k",
                                          "s",
                                          "(?>",
                                          "(ab|k)",
                                          "|ERROR|",
                                          "[]k]",
                                          "\xC5\xBF",
                                          "\xC3\x9F",
                                          "\xC4\xB0",
                                          "\xCF\x83",
                                          "\xCF\x82",
                                          "\xC2\xB5",
                                          "\xC3\x85"};
    pelmark::Criterion criterion;
    criterion.caseSensitive = provider.ConsumeBool();
    std::string pattern;
    const int pieces = provider.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < pieces; ++i) {
        if (provider.ConsumeBool()) {
            pattern += kPieces[provider.ConsumeIntegralInRange<std::size_t>(
                0, sizeof kPieces / sizeof kPieces[0] - 1)];
        } else {
            pattern += provider.ConsumeRandomLengthString(4);
        }
    }
    if (fill) criterion.text = pelmark::Utf8ToUtf16Lossy(pattern);
    return criterion;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const auto filled = provider.ConsumeIntegral<std::uint8_t>();
    pelmark::FilterCriteria criteria;
    criteria.startsWith = TakeCriterion(provider, filled & 1);
    criteria.endsWith = TakeCriterion(provider, filled & 2);
    criteria.contains = TakeCriterion(provider, filled & 4);
    criteria.lacks = TakeCriterion(provider, filled & 8);
    criteria.regex = TakePattern(provider, filled & 16);
    const auto& collation = Collation(provider.ConsumeIntegralInRange(0, 3));

    // Sometimes a long subject first, where PCRE's limits come into play.
    const auto longLine = provider.ConsumeIntegralInRange<std::size_t>(0, 12);
    std::string subject;
    if (longLine > 8) subject.assign((longLine - 8) * 5000, "ab"[longLine % 2]) += "\n";
    // The rest is the text, made well-formed, as a filter run would see a UTF-8 file.
    const std::string text =
        subject +
        pelmark::Utf16ToUtf8(pelmark::Utf8ToUtf16Lossy(provider.ConsumeRemainingBytesAsString()));
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t at = text.find_first_of("\r\n", start);
        if (at == std::string::npos) at = text.size();
        lines.push_back(std::string_view(text).substr(start, at - start));
        start = at + (text.compare(at, 2, "\r\n") == 0 ? 2 : 1);
    }

    CriteriaMatcher plain(criteria, collation);
    CriteriaMatcher bytes(criteria, collation);
    CriteriaMatcher regions(criteria, collation);
    std::vector<Answer> expected;
    for (const std::string_view line : lines) {
        const std::u16string wide = pelmark::Utf8ToUtf16Lossy(line);
        expected.push_back(Ask([&] { return plain.Matches(wide); }));
        Check(Ask([&] { return bytes.MatchesUtf8(line); }) == expected.back(),
              "MatchesUtf8 answers as Matches");
    }

    // As a filter run does: the region announced, lines before the prefilter's next hit
    // skipped, the others tested in order.
    const pelmark::AnyOfByteSearcher* prefilter = regions.Utf8Prefilter(text);
    if (prefilter) prefilter->NewText();
    regions.BeginUtf8Region(text);
    const char* hit = nullptr;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const char* lineEnd = lines[i].data() + lines[i].size();
        if (prefilter) {
            if (!hit || hit < lines[i].data()) {
                const char* const textEnd = text.data() + text.size();
                std::uint64_t breaks = 0;
                bool sawNonAscii = false;
                hit = prefilter->FindCountingBreaks(lines[i].data(), textEnd, breaks, &sawNonAscii);
                Check(hit == prefilter->Find(lines[i].data(), textEnd),
                      "the counting search finds what the search finds");
                Check(breaks == pelmark::CountLineBreaks(lines[i].data(), hit ? hit : textEnd),
                      "the counting search counts the breaks before its hit");
                Check(sawNonAscii || pelmark::IsAscii(lines[i].data(), hit ? hit : textEnd),
                      "the counting search sees every byte before its hit that is not ASCII");
            }
            if (!hit || hit > lineEnd) {
                Check(expected[i].matched == 0, "the prefilter skips only rejected lines");
                continue;
            }
        }
        Check(Ask([&] { return regions.MatchesUtf8(lines[i]); }) == expected[i],
              "MatchesUtf8 inside a region answers as Matches");
    }
    // Every text the pattern requires is in each line the pattern alone matches (folded
    // when caseless): the matcher skips lines without them.
    if (criteria.regex.Filled()) {
        pelmark::RegexCriterion raw(criteria.regex.text, criteria.regex.caseSensitive);
        if (raw.TryCompile()) {
            // A pattern of texts joined by ".*" is decided without the engine; in a group
            // it is not, and the engine's answer must be the same where it has one. Not on
            // the long subject: there the engine may take minutes over several ".*".
            const std::u16string pattern(criteria.regex.text.c_str());  // up to a NUL
            if (pelmark::LiteralSequence::Of(pattern, raw.CaseSensitive())) {
                pelmark::RegexCriterion grouped(u"(?:" + pattern + u")", raw.CaseSensitive());
                for (const std::string_view line : lines) {
                    if (line.size() > 256) continue;
                    const std::u16string wide = pelmark::Utf8ToUtf16Lossy(line);
                    const Answer engine = Ask([&] { return grouped.Matches(wide); });
                    if (!engine.failure.empty()) continue;
                    Check(Ask([&] { return raw.Matches(wide); }) == engine,
                          "a sequence of texts answers as the engine");
                    Check(Ask([&] { return raw.MatchesUtf8(line); }) == engine,
                          "a sequence of texts answers as the engine on UTF-8");
                }
            }
            // A long line is first looked at whole for the units every match holds, and
            // searched in attempts under one budget; the search as PCRE makes it alone (the
            // pattern's units hidden behind an alternative that never matches, and \G keeping
            // it in one call) answers alike wherever it answers.
            pelmark::RegexCriterion unhinted(u"(?:" + pattern + u")|\\G(*F)", raw.CaseSensitive());
            if (unhinted.TryCompile()) {
                for (const std::string_view line : lines) {
                    const std::u16string wide = pelmark::Utf8ToUtf16Lossy(line);
                    if (wide.size() <= pelmark::kRequiredUnitsWorthALook || wide.size() > 6000)
                        continue;
                    const Answer engine = Ask([&] { return unhinted.Matches(wide); });
                    if (!engine.failure.empty()) continue;
                    Check(Ask([&] { return raw.Matches(wide); }) == engine,
                          "a long line answers as the search without the look at the whole line");
                    Check(Ask([&] { return raw.MatchesUtf8(line); }) == engine,
                          "a long UTF-8 line answers as the search without the look");
                }
            }
            // Caseless, k and s also match K (U+212A) and ſ (U+017F).
            const auto sets = pelmark::RequiredRegexTexts(pattern, raw.CaseSensitive());
            for (const std::string_view line : lines) {
                std::u16string wide = pelmark::Utf8ToUtf16Lossy(line);
                if (Ask([&] { return raw.Matches(wide); }).matched != 1) continue;
                if (!raw.CaseSensitive()) {
                    for (char16_t& c : wide) {
                        if (c == u'\u212A') c = u'k';
                        if (c == u'\u017F') c = u's';
                    }
                    wide = pelmark::AsciiLowerCopy(wide);
                }
                for (const pelmark::AnyOfTexts& texts : sets) {
                    bool found = false;
                    for (const std::u16string& t : texts)
                        found = found ||
                                wide.find(raw.CaseSensitive() ? t : pelmark::AsciiLowerCopy(t)) !=
                                    std::u16string::npos;
                    Check(found, "a text of each required set is in every match");
                }
            }
        }
    }
    return 0;
}
