#include "filter/matching/pattern_set.h"

namespace pelmark {
namespace {

// Every ASCII character but a letter, a digit or the underscore stands for itself once
// escaped; other characters are never special.
std::u16string Escaped(const std::u16string& text) {
    std::u16string out;
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        const bool plain = c >= 0x80 || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || c == u'_';
        if (!plain) out += u'\\';
        out += c;
    }
    return out;
}

}  // namespace

Criterion PatternSetAsRegex(const PatternSet& set) {
    std::u16string alternatives;
    for (const std::u16string& pattern : set.patterns) {
        if (!alternatives.empty()) alternatives += u'|';
        alternatives += u"(?:";
        alternatives += set.fixedStrings ? Escaped(pattern) : pattern;
        alternatives += u')';
    }
    // No pattern at all: a lookahead that always fails, so that no line matches.
    if (set.patterns.empty()) alternatives = u"(?!)";
    std::u16string text;
    if (set.wholeLines)
        text = u"^(?:" + alternatives + u")$";
    else if (set.wholeWords)
        text = u"(?<!\\w)(?:" + alternatives + u")(?!\\w)";
    else if (set.patterns.size() == 1 && !set.patterns.front().empty() && !set.fixedStrings)
        text = set.patterns.front();  // as typed: an unbalanced ")" stays an error
    else
        text = alternatives;
    return Criterion{std::move(text), !set.ignoreCase};
}

}  // namespace pelmark
