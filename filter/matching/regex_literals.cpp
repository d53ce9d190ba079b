#include "filter/matching/regex_literals.h"

#include <algorithm>

#include "platform/ascii.h"

namespace pelmark {

namespace {

using Requirements = std::vector<AnyOfTexts>;

// Single-letter escapes that stand for one item of the pattern and take no argument.
bool IsPlainEscape(char16_t c) {
    return std::u16string_view(u"dDwWsShHvVRXNbB").find(c) != std::u16string_view::npos;
}

bool IsQuantifierStart(char16_t c) { return c == u'*' || c == u'?' || c == u'+' || c == u'{'; }

// The length of a quantifier "{n}", "{n,}" or "{n,m}" at `at`, or 0 when there is none.
std::size_t CountedQuantifier(std::u16string_view pattern, std::size_t at) {
    std::size_t i = at + 1;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < pattern.size() && pattern[i] >= u'0' && pattern[i] <= u'9') ++i;
        return i > from;
    };
    if (!digits()) return 0;
    if (i < pattern.size() && pattern[i] == u',') {
        ++i;
        digits();
    }
    return i < pattern.size() && pattern[i] == u'}' ? i + 1 - at : 0;
}

// Whether a quantifier still needs its item once: "+" with its possessive or lazy mark.
bool NeedsItem(std::u16string_view quantifier) {
    return quantifier == u"+" || quantifier == u"++" || quantifier == u"+?";
}

// The set of one branch that narrows lines most.
const AnyOfTexts& Strongest(const Requirements& requirements) {
    return *std::max_element(
        requirements.begin(), requirements.end(),
        [](const auto& a, const auto& b) { return Strength(a) < Strength(b); });
}

// Reads the pattern as alternations of sequences of items. Runs of plain characters become
// texts; every other item only ends a run. A quantifier drops the character before it from
// its run, and a group from the requirements, unless it is "+" (possessive or lazy), which
// still needs one. Anything not fully understood ends the reading, and also drops the run's
// last character: it may be a construct that matches nothing (\E, \Q\E, a comment, an option
// setting, a callout) and lets a quantifier after it reach back to that character.
class PatternReader {
public:
    PatternReader(std::u16string_view pattern, bool caseSensitive)
        : pattern_(pattern), caseSensitive_(caseSensitive) {}

    Requirements Read() { return Alternation(true); }

private:
    // Branches up to a ")" or the end.
    Requirements Alternation(bool top) {
        std::vector<Requirements> branches;
        for (;;) {
            branches.push_back(Sequence(top));
            if (stopped_) {
                // What the branch read so far holds for every match only when no other
                // branch may follow; within a group, the group's end is not known.
                if (!top || branches.size() > 1 ||
                    pattern_.find(u'|', i_) != std::u16string_view::npos)
                    return {};
                return branches.front();
            }
            if (i_ < pattern_.size() && pattern_[i_] == u'|') {
                ++i_;
                continue;
            }
            break;
        }
        if (branches.size() == 1) return branches.front();
        AnyOfTexts any;
        for (const Requirements& branch : branches) {
            if (branch.empty()) return {};  // a branch that needs no text
            for (const std::u16string& text : Strongest(branch))
                if (std::find(any.begin(), any.end(), text) == any.end()) any.push_back(text);
        }
        return {any};
    }

    // Items up to a "|", a ")" or the end, or until something is not understood.
    Requirements Sequence(bool top) {
        Requirements requirements;
        std::u16string run;
        std::size_t lastSize = 0;  // units of the run's last character (2 for a pair)
        auto endRun = [&] {
            if (!run.empty()) requirements.push_back({run});
            run.clear();
            lastSize = 0;
        };
        auto dropLast = [&] {
            run.resize(run.size() - lastSize);
            lastSize = 0;
        };
        auto stop = [&] {
            dropLast();
            endRun();
            stopped_ = true;
            return requirements;
        };
        auto literalCharacter = [&](std::u16string_view c) {
            // Caseless, characters beyond ASCII fold to others beyond ASCII. A line never
            // holds CR or LF, and a lone surrogate in a UTF-16 line is searched as U+FFFD.
            const char16_t first = c[0];
            if (first == u'\r' || first == u'\n' || first == u'\uFFFD' ||
                (!caseSensitive_ && first >= 0x80)) {
                endRun();  // the character is still needed, but it is not searched for
                return;
            }
            run.append(c);
            lastSize = c.size();
        };

        while (i_ < pattern_.size()) {
            const char16_t c = pattern_[i_];
            if (c == u'|') break;
            if (c == u')') {
                if (top) return stop();  // PCRE refuses it; nothing to read
                break;
            }
            if (IsQuantifierStart(c)) {
                const std::u16string_view quantifier = Quantifier();
                if (quantifier.empty()) return stop();  // a "{" that is no quantifier
                if (!NeedsItem(quantifier)) dropLast();
                endRun();
                continue;
            }
            if (c == u'\\') {
                if (i_ + 1 >= pattern_.size()) return stop();
                const char16_t e = pattern_[i_ + 1];
                if (e < 0x80 && !IsAsciiAlnum(e)) {  // escaped punctuation stands for itself
                    literalCharacter(pattern_.substr(i_ + 1, 1));
                    i_ += 2;
                    continue;
                }
                if (IsPlainEscape(e)) {
                    endRun();
                    i_ += 2;
                    continue;
                }
                return stop();
            }
            if (c == u'.' || c == u'^' || c == u'$') {
                endRun();
                ++i_;
                continue;
            }
            if (c == u'[') {
                if (!SkipClass()) return stop();
                endRun();
                continue;
            }
            if (c == u'(' && LookaroundOpening() > 0) {
                // A lookaround matches no text itself: read past it, requiring none of its
                // texts (a word boundary as (?<!\w) written before a pattern, say).
                endRun();
                i_ += LookaroundOpening();
                Alternation(false);
                if (stopped_) return stop();
                if (i_ >= pattern_.size() || pattern_[i_] != u')') return stop();
                ++i_;
                continue;
            }
            if (c == u'(') {
                // Plain and non-capturing groups, and atomic ones, whose matches are matches
                // of their content; "(?" and "(*" otherwise may match nothing.
                std::size_t open = 1;
                if (pattern_.substr(i_, 3) == u"(?:" || pattern_.substr(i_, 3) == u"(?>")
                    open = 3;
                else if (i_ + 1 < pattern_.size() &&
                         (pattern_[i_ + 1] == u'?' || pattern_[i_ + 1] == u'*'))
                    return stop();
                endRun();
                i_ += open;
                Requirements group = Alternation(false);
                if (stopped_) return stop();
                if (i_ >= pattern_.size() || pattern_[i_] != u')') return stop();
                ++i_;
                if (i_ < pattern_.size() && IsQuantifierStart(pattern_[i_])) {
                    const std::u16string_view quantifier = Quantifier();
                    // A "{" that is no quantifier here may be one to the library: PCRE2
                    // takes "{,2}" and "{ 1, 2 }" as quantifiers from 10.43 on.
                    if (quantifier.empty()) return stop();
                    if (!NeedsItem(quantifier)) group.clear();
                }
                requirements.insert(requirements.end(), group.begin(), group.end());
                continue;
            }
            if (c == u']' || c == u'}') return stop();  // literals here: not looked into
            // A plain character; a quantifier takes both halves of a surrogate pair.
            std::size_t size = 1;
            if (c >= 0xD800 && c <= 0xDBFF && i_ + 1 < pattern_.size() &&
                pattern_[i_ + 1] >= 0xDC00 && pattern_[i_ + 1] <= 0xDFFF)
                size = 2;
            literalCharacter(pattern_.substr(i_, size));
            i_ += size;
        }
        endRun();
        return requirements;
    }

    // The length of "(?=", "(?!", "(?<=" or "(?<!" at i_; 0 for anything else.
    std::size_t LookaroundOpening() const {
        const std::u16string_view at = pattern_.substr(i_, 4);
        if (at.starts_with(u"(?=") || at.starts_with(u"(?!")) return 3;
        if (at == u"(?<=" || at == u"(?<!") return 4;
        return 0;
    }

    // A quantifier at i_ with its possessive or lazy mark, read past; empty for a "{"
    // that is no quantifier.
    std::u16string_view Quantifier() {
        const std::size_t from = i_;
        while (i_ < pattern_.size()) {
            if (pattern_[i_] == u'*' || pattern_[i_] == u'?' || pattern_[i_] == u'+') {
                ++i_;
            } else if (pattern_[i_] == u'{') {
                const std::size_t length = CountedQuantifier(pattern_, i_);
                if (length == 0) break;
                i_ += length;
            } else {
                break;
            }
        }
        return pattern_.substr(from, i_ - from);
    }

    // A character class at i_, read past; false when it holds what is not understood
    // (a nested "[", as POSIX classes are written, \Q, \E, \c) or does not end.
    bool SkipClass() {
        std::size_t j = i_ + 1;
        if (j < pattern_.size() && pattern_[j] == u'^') ++j;
        if (j < pattern_.size() && pattern_[j] == u']') ++j;  // a first "]" is a member
        while (j < pattern_.size()) {
            const char16_t c = pattern_[j];
            if (c == u'\\') {
                // \c takes the character after it, which may be a "]".
                if (j + 1 >= pattern_.size() || pattern_[j + 1] == u'Q' ||
                    pattern_[j + 1] == u'E' || pattern_[j + 1] == u'c')
                    return false;
                j += 2;
            } else if (c == u'[') {
                return false;
            } else if (c == u']') {
                i_ = j + 1;
                return true;
            } else {
                ++j;
            }
        }
        return false;
    }

    std::u16string_view pattern_;
    bool caseSensitive_;
    std::size_t i_ = 0;
    bool stopped_ = false;
};

}  // namespace

std::vector<AnyOfTexts> RequiredRegexTexts(std::u16string_view text, bool caseSensitive) {
    // The pattern as PCRE sees it: up to the first NUL.
    return PatternReader(text.substr(0, text.find(u'\0')), caseSensitive).Read();
}

double Strength(const AnyOfTexts& texts) {
    std::size_t shortest = texts.front().size();
    for (const std::u16string& text : texts) shortest = std::min(shortest, text.size());
    return static_cast<double>(shortest) / static_cast<double>(texts.size());
}

}  // namespace pelmark
