// The matching rules of the five criteria, their order and their case rules.
#include "filter/matching/criteria_matcher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "filter/matching/regex_criterion.h"
#include "filter/matching/regex_literals.h"
#include "platform/ascii.h"
#include "platform/failure.h"
#include "platform/utf.h"

namespace pelmark {
namespace {

struct MatchCase {
    const char* name;
    FilterCriteria criteria;
    std::u16string line;
    bool passes;
};

Criterion Unticked(std::u16string text) { return {std::move(text), false}; }
Criterion Ticked(std::u16string text) { return {std::move(text), true}; }

FilterCriteria StartsWith(Criterion c) {
    FilterCriteria f;
    f.startsWith = std::move(c);
    return f;
}
FilterCriteria EndsWith(Criterion c) {
    FilterCriteria f;
    f.endsWith = std::move(c);
    return f;
}
FilterCriteria Contains(Criterion c) {
    FilterCriteria f;
    f.contains = std::move(c);
    return f;
}
FilterCriteria Lacks(Criterion c) {
    FilterCriteria f;
    f.lacks = std::move(c);
    return f;
}
FilterCriteria Regex(Criterion c) {
    FilterCriteria f;
    f.regex = std::move(c);
    return f;
}

TEST(CriteriaMatcher, Rules) {
    const std::u16string highSurrogate(1, char16_t(0xD83D));
    const std::u16string lowSurrogate(1, char16_t(0xDE00));
    const MatchCase cases[] = {
        {"nothing filled in passes", {}, u"anything", true},
        {"starts unticked folds A-Z", StartsWith(Unticked(u"abc")), u"ABCdef", true},
        {"starts unticked, same case", StartsWith(Unticked(u"abc")), u"abcdef", true},
        {"starts unticked never folds accents", StartsWith(Unticked(u"\u00E0bc")), u"\u00C0BC",
         false},
        {"starts ticked is case-sensitive", StartsWith(Ticked(u"abc")), u"ABCdef", false},
        {"starts: line equal to the criterion", StartsWith(Ticked(u"abc")), u"abc", true},
        {"starts: line shorter than the criterion", StartsWith(Ticked(u"abc")), u"ab", false},
        {"starts compares the first n units only", StartsWith(Ticked(u"ab")), u"a\u0001rest",
         false},
        {"starts: collation disregards a control character", StartsWith(Ticked(u"a\u0001")),
         u"a\u0002x", true},
        {"starts: accents count", StartsWith(Ticked(u"e")), u"\u00E9", false},
        {"starts: spaces are kept", StartsWith(Ticked(u" a")), u"a", false},
        {"ends unticked", EndsWith(Unticked(u"XYZ")), u"..xyz", true},
        {"ends: empty line fails", EndsWith(Unticked(u"x")), u"", false},
        {"ends: line equal to the criterion", EndsWith(Ticked(u"xyz")), u"xyz", true},
        {"ends never starts inside a surrogate pair", EndsWith(Ticked(lowSurrogate)),
         u"a" + highSurrogate + lowSurrogate, false},
        {"ends: a lone low surrogate after a plain character", EndsWith(Ticked(lowSurrogate)),
         u"a" + lowSurrogate, true},
        {"contains unticked", Contains(Unticked(u"TimeOut")), u"a TIMEOUT b", true},
        {"contains unticked does not fold É", Contains(Unticked(u"\u00C9")), u"\u00E9t\u00E9",
         false},
        {"contains ticked", Contains(Ticked(u"TimeOut")), u"a TIMEOUT b", false},
        {"contains without letters", Contains(Unticked(u"[1]")), u"x[1]", true},
        {"lacks a space", Lacks(Unticked(u" ")), u"a b", false},
        {"lacks a space, line without", Lacks(Unticked(u" ")), u"ab", true},
        {"lacks unticked folds", Lacks(Unticked(u"debug")), u"DEBUG x", false},
        {"regex unticked folds beyond ASCII", Regex(Unticked(u"\u00E9")), u"\u00C9", true},
        {"regex ticked", Regex(Ticked(u"\u00E9")), u"\u00C9", false},
        {"regex ^$ matches only the empty line", Regex(Ticked(u"^$")), u"", true},
        {"regex ^$ on text", Regex(Ticked(u"^$")), u"x", false},
        {"regex searches the line as read", Regex(Ticked(u"ERROR.*refused")), u"x ERROR: refused",
         true},
        {"regex: dot stops at U+2028", Regex(Ticked(u"a.b")), u"a\u2028b", false},
        {"regex: $ before a final U+0085", Regex(Ticked(u"a$")), u"a\u0085", true},
        {"regex: \\d is ASCII only", Regex(Ticked(u"^\\d$")), u"\u0663", false},
        {"regex: \\p classes work", Regex(Ticked(u"^\\p{Nd}$")), u"\u0663", true},
        {"regex on a lone surrogate line", Regex(Ticked(u"x$")), u"x" + highSurrogate, false},
    };
    for (const MatchCase& c : cases) {
        CriteriaMatcher matcher(c.criteria);
        EXPECT_EQ(matcher.Matches(c.line), c.passes) << c.name;
    }
}

TEST(CriteriaMatcher, AllFilledCriteriaMustPass) {
    FilterCriteria all;
    all.startsWith = Unticked(u"2026");
    all.endsWith = Unticked(u"ms");
    all.contains = Unticked(u"served");
    all.lacks = Unticked(u"debug");
    all.regex = Ticked(u"\\d+ ms$");
    CriteriaMatcher matcher(all);
    EXPECT_TRUE(matcher.Matches(u"2026-12-01 INFO served in 12 ms"));
    EXPECT_FALSE(matcher.Matches(u"2026-12-01 DEBUG served in 12 ms"));
    EXPECT_FALSE(matcher.Matches(u"2025-12-01 INFO served in 12 ms"));
    EXPECT_FALSE(matcher.Matches(u"2026-12-01 INFO served in twelve ms"));
}

TEST(CriteriaMatcher, InvalidPatternFailsOnlyWhenALineReachesIt) {
    FilterCriteria criteria;
    criteria.contains = Ticked(u"needle");
    criteria.regex = Ticked(u"(abc");
    CriteriaMatcher matcher(criteria);
    EXPECT_FALSE(matcher.Matches(u"no match here"));  // rejected before the pattern
    try {
        matcher.Matches(u"a needle");
        FAIL() << "the pattern must be compiled now";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.Message(),
                  u"Error in regular expression at offset 4: missing closing parenthesis");
    }
}

TEST(LocaleEquality, EveryDifferenceCountsWhileEquivalentTextsStayEqual) {
    // Differences of case, accent, width and kana, and spaces and punctuation, count in
    // every locale (ICU's ja tailoring puts kana and width below the tertiary level, th
    // shifts punctuation); canonically equivalent sequences and the characters the
    // collation gives no weight stay equal.
    const struct {
        const char16_t* a;
        const char16_t* b;
        bool equal;
    } kPairs[] = {
        {u"\u304B", u"\u30AB", false},       // hiragana ka / katakana ka
        {u"\u30AB", u"\uFF76", false},       // katakana ka / half-width ka
        {u"a", u"\uFF41", false},            // a / full-width a
        {u"a", u"A", false},                 // case
        {u"e", u"\u00E9", false},            // accent
        {u"a!", u"a ", false},               // punctuation and space
        {u"a-b", u"ab-", false},             // punctuation moved
        {u"i", u"\u0131", false},            // dotless i
        {u"\u00DF", u"ss", false},           // sharp s
        {u"\u00E9", u"e\u0301", true},       // precomposed / combining
        {u"\u0130", u"I\u0307", true},       // dotted capital I
        {u"\u00C4x", u"A\u0308x", true},     // Ä
        {u"\u304C", u"\u304B\u3099", true},  // ga / ka + voiced mark
        {u"ab", u"a\u00ADb", true},          // soft hyphen
        {u"ab", u"a\u200Bb", true},          // zero-width space
        {u"ab", u"\uFEFFab", true},          // byte-order mark
        {u"ab", u"a\u0001b", true},          // control character
    };
    for (const char* locale : {"ja_JP", "th_TH", "de_DE", "tr_TR", ""}) {
        const LocaleEquality equality(locale);
        EXPECT_TRUE(equality.PrintableAsciiIsExact()) << locale;
        for (const auto& pair : kPairs) {
            const std::u16string a(pair.a), b(pair.b);
            EXPECT_EQ(equality.Equal(a, b), pair.equal)
                << "locale '" << locale << "': " << Utf16ToUtf8(a) << " / " << Utf16ToUtf8(b);
            EXPECT_EQ(equality.Equal(b, a), pair.equal) << "reversed, locale '" << locale << "'";
        }
    }
}

TEST(CriteriaMatcher, AffixesFollowTheLocaleEquality) {
    auto thai = std::make_shared<LocaleEquality>("th_TH");
    auto japanese = std::make_shared<LocaleEquality>("ja_JP");
    FilterCriteria criteria;
    criteria.startsWith = Ticked(u"ab-");
    EXPECT_FALSE(CriteriaMatcher(criteria, thai).Matches(u"a-b rest"));
    EXPECT_TRUE(CriteriaMatcher(criteria, thai).Matches(u"ab- rest"));
    criteria.startsWith = {};
    criteria.endsWith = Ticked(u"\u30AB");
    EXPECT_FALSE(CriteriaMatcher(criteria, japanese).Matches(u"x\uFF76"));
    EXPECT_TRUE(CriteriaMatcher(criteria, japanese).Matches(u"x\u30AB"));
}

TEST(RequiredRegexTexts, RefuseWhatTheyDoNotFullyUnderstand) {
    // Lines without a text of each set are skipped, so each set must be in every match.
    using Sets = std::vector<AnyOfTexts>;
    // clang-format off
    const struct {
        const char16_t* pattern;
        bool caseSensitive;
        Sets sets;
    } kCases[] = {
        {u"abc", true, {{u"abc"}}},
        {u"abc+", true, {{u"abc"}}},
        {u"abc+?d", true, {{u"abc"}, {u"d"}}},
        {u"abc*", true, {{u"ab"}}},
        {u"abc*+d", true, {{u"ab"}, {u"d"}}},
        {u"abc{0,2}", true, {{u"ab"}}},
        {u"abc{2}d", true, {{u"ab"}, {u"d"}}},      // the count is no text
        {u"ab{,2}", true, {{u"a"}}},                 // "{" that is no quantifier is not read
        {u"x(a){,2}", true, {{u"x"}}},              // not after a group either: PCRE2 10.43
        {u"x(a){ 1, 2 }", true, {{u"x"}}},          // and later read both as quantifiers
        {u"ERROR.*refused", true, {{u"ERROR"}, {u"refused"}}},
        {u"ERROR.*refused", false, {{u"ERROR"}, {u"refused"}}},
        {u"^\\d+ ab\\.c\\s", true, {{u" ab.c"}}},
        {u"ab\\E*", true, {{u"a"}}},          // \E alone matches nothing: * applies to b
        {u"ab(?#c)?", true, {{u"a"}}},         // so does a comment
        {u"ab\\Q\\E{0,3}", true, {{u"a"}}},
        {u"ab(?i)c", true, {{u"a"}}},
        {u"ab(?C1)c", true, {{u"a"}}},
        {u"ab(*CR)c", true, {{u"a"}}},
        {u"ab\\cAd", true, {{u"a"}}},          // \c takes the next character
        {u"ab\\x41d", true, {{u"a"}}},
        {u"ab\\1d", true, {{u"a"}}},
        {u"ab.c", true, {{u"ab"}, {u"c"}}},
        {u"a\U0001F600?b", true, {{u"a"}, {u"b"}}},  // a quantifier takes the whole pair
        {u"ask.e", false, {{u"ask"}, {u"e"}}},  // the matcher allows for U+212A and U+017F
        {u"a\u00E9b", false, {{u"a"}, {u"b"}}},  // letters beyond ASCII fold beyond ASCII
        {u"a\u00E9b", true, {{u"a\u00E9b"}}},
        {u"a\uFFFDb", true, {{u"a"}, {u"b"}}},   // a lone surrogate is searched as U+FFFD
        // Groups, classes and alternations.
        {u"ab(c)?d", true, {{u"ab"}, {u"d"}}},
        {u"ab(cd)+e", true, {{u"ab"}, {u"cd"}, {u"e"}}},
        {u"ab[c]?d", true, {{u"ab"}, {u"d"}}},
        {u"[]a]bc[^]x]y", true, {{u"bc"}, {u"y"}}},  // a first "]" is a member
        {u"a[\\]]bc", true, {{u"a"}, {u"bc"}}},
        {u"ab[\\c]]bc", true, {{u"a"}}},  // \c takes the "]"
        {u"ab[[:digit:]]bc", true, {{u"a"}}},
        {u"x|abc", true, {{u"x", u"abc"}}},
        {u"(a|b)c", true, {{u"a", u"b"}, {u"c"}}},
        {u"(?:ab|cd)e", true, {{u"ab", u"cd"}, {u"e"}}},
        {u"(?>ab)c", true, {{u"ab"}, {u"c"}}},
        {u"(timeout|refused) .*(up|down)stream$", true,
         {{u"timeout", u"refused"}, {u" "}, {u"up", u"down"}, {u"stream"}}},
        {u"(x.*abc|de)f", true, {{u"abc", u"de"}, {u"f"}}},  // the strongest of a branch
        {u"(ab|)c", true, {{u"c"}}},            // a branch that needs nothing
        {u"(ab|c)?d", true, {{u"d"}}},
        {u"x(ab|c(?i)d)e", true, {{u"x"}}},     // the group's end is not known
        // Lookarounds match no text: their texts are not required.
        {u"ab(?=x)|c", true, {{u"ab", u"c"}}},
        {u"ab|c(?=x)", true, {{u"ab", u"c"}}},
        {u"(?<!\\w)(?:ERROR)(?!\\w)", true, {{u"ERROR"}}},
        {u"a(?<=x|yz)b(?!c(?i)d)e", true, {{u"a"}, {u"b"}}},  // not understood within: stop
        {u"(?<n>ab)c", true, {}},
        {u"(?i)abc", true, {}},
        {u"\\Qabc\\E", true, {}},
    };
    // clang-format on
    for (const auto& c : kCases)
        EXPECT_EQ(RequiredRegexTexts(c.pattern, c.caseSensitive), c.sets)
            << Utf16ToUtf8(c.pattern) << (c.caseSensitive ? " ticked" : " unticked");
}

// The line as caseless matching of ASCII texts sees it: K (U+212A) and ſ (U+017F) are k and s.
std::u16string FoldedForTexts(std::u16string line) {
    for (char16_t& c : line) {
        if (c == u'\u212A') c = u'k';
        if (c == u'\u017F') c = u's';
    }
    return AsciiLowerCopy(line);
}

TEST(RequiredRegexTexts, AreInEveryMatchAndTheMatcherKeepsWhatPcreKeeps) {
    // Patterns built from pieces that give the text around them another meaning (quoting,
    // comments, options, callouts, escapes that take an argument, counted quantifiers,
    // groups and alternations) against lines holding the characters that caseless matching
    // pairs with A..Z or folds beyond ASCII.
    // clang-format off
    const std::vector<std::u16string> pieces = {
        u"a", u"b", u"k", u"s", u"ab", u"ERROR", u"refused", u"\u00E9", u"\U0001F600", u"\uFFFD",
        u"\u00DF", u"\u03C3", u"\u00B5", u"\u00E5", u"\u0130", u"sk",
        u" ", u"#", u".", u".*", u"*", u"?", u"+", u"++", u"+?", u"*+", u"{2}", u"{0,2}", u"{1,}",
        u"{,2}", u"{", u"}", u"]", u"^", u"$", u"\\", u"\\.", u"\\*", u"\\d", u"\\s+", u"\\b",
        u"\\E", u"\\Q", u"\\Qa*\\E", u"\\cA", u"\\x61", u"\\x{61}", u"\\0", u"\\1", u"\\141",
        u"\\K", u"\\G", u"(?#c)", u"(?i)", u"(?-i)", u"(?x)", u"(?C1)", u"(*CR)", u"(", u")",
        u"(?:", u"(?>", u"(?=", u"(?!", u"(?<=", u"(?<!", u"(?<!\\w)", u"(a)", u"(k|s)", u"(ab|\u00DF)", u"[ab]", u"[^a]", u"[]k]",
        u"[\\c]]", u"|", u"|", u")|("};
    const std::vector<std::u16string> text = {
        u"a", u"b", u"A", u"B", u"k", u"K", u"\u212A", u"s", u"S", u"\u017F", u"\u00E9",
        u"\u00C9", u"\U0001F600", u"\xD83D", u"\uFFFD", u"ERROR", u"error", u"refused",
        u"REFU\u017FED", u"\u00DF", u"\u1E9E", u"ss", u"\u0130", u"i", u"\u03C3", u"\u03C2",
        u"\u03A3", u"\u00B5", u"\u03BC", u"\u00C5", u"\u212B", u"\u00E5",
        u" ", u"#", u".", u"*", u"{", u"}", u"]", u"\x01", u"c", u"x", u"1"};
    // clang-format on
    std::mt19937 random(1616);
    std::vector<std::u16string> lines;
    for (int i = 0; i < 300; ++i) {
        std::u16string line;
        for (int n = random() % 10; n > 0; --n) line += text[random() % text.size()];
        lines.push_back(line);
    }
    for (int round = 0; round < 3000; ++round) {
        std::u16string pattern;
        for (int n = random() % 7; n > 0; --n) pattern += pieces[random() % pieces.size()];
        const bool caseSensitive = random() % 2;
        RegexCriterion regex(pattern, caseSensitive);
        if (!regex.TryCompile()) continue;
        const std::vector<AnyOfTexts> sets = RequiredRegexTexts(pattern, caseSensitive);
        if (sets.empty()) continue;
        CriteriaMatcher matcher(Regex({pattern, caseSensitive}));
        for (const std::u16string& line : lines) {
            // Also each line with a text in it, so that matches are common.
            const AnyOfTexts& some = sets[random() % sets.size()];
            for (const std::u16string& subject :
                 {line, line + some[random() % some.size()] + line}) {
                const bool matches = regex.Matches(subject);
                ASSERT_EQ(matcher.Matches(subject), matches)
                    << "pattern " << Utf16ToUtf8(pattern) << " ticked " << caseSensitive
                    << ", line " << Utf16ToUtf8(subject);
                if (IsValidUtf16(subject)) {
                    ASSERT_EQ(matcher.MatchesUtf8(Utf16ToUtf8(subject)), matches)
                        << "pattern " << Utf16ToUtf8(pattern) << " ticked " << caseSensitive
                        << ", line " << Utf16ToUtf8(subject);
                }
                if (!matches) continue;
                const std::u16string seen = caseSensitive ? subject : FoldedForTexts(subject);
                for (const AnyOfTexts& texts : sets) {
                    bool found = false;
                    for (const std::u16string& t : texts)
                        found =
                            found || seen.find(caseSensitive ? t : AsciiLowerCopy(t)) != seen.npos;
                    ASSERT_TRUE(found)
                        << "pattern " << Utf16ToUtf8(pattern) << " ticked " << caseSensitive
                        << ", set starting " << Utf16ToUtf8(texts.front()) << ", line "
                        << Utf16ToUtf8(subject);
                }
            }
        }
    }
}

}  // namespace
}  // namespace pelmark
