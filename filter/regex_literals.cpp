#include "filter/regex_literals.h"

#include "platform/ascii.h"

namespace pelmark {

namespace {

// Single-letter escapes that stand for one item of the pattern and take no argument.
bool IsPlainEscape(char16_t c) {
    return std::u16string_view(u"dDwWsShHvVRXNbB").find(c) != std::u16string_view::npos;
}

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

}  // namespace

std::vector<std::u16string> RequiredRegexLiterals(std::u16string_view text, bool caseSensitive) {
    // The pattern as PCRE sees it: up to the first NUL.
    const std::u16string_view pattern = text.substr(0, text.find(u'\0'));
    // An alternative anywhere might not need any of the rest.
    if (pattern.find(u'|') != std::u16string_view::npos) return {};

    // The pattern is read as a sequence of items at the top level. Runs of plain characters
    // become literals; every other item only ends a run. A quantifier drops the character
    // before it from its run, unless it is "+" (possessive or lazy), which still needs one.
    // Anything not fully understood ends the reading, and also drops the run's last
    // character: it may be a construct that matches nothing (\E, \Q\E, a comment, an option
    // setting, a callout) and lets a quantifier after it reach back to that character.
    std::vector<std::u16string> literals;
    std::u16string run;
    std::size_t lastSize = 0;  // units of the run's last character (2 for a surrogate pair)
    auto endRun = [&] {
        if (!run.empty()) literals.push_back(run);
        run.clear();
        lastSize = 0;
    };
    auto dropLast = [&] { run.resize(run.size() - lastSize); };
    auto literalCharacter = [&](std::u16string_view c) {
        // Caseless matching also pairs k with U+212A and s with U+017F, and folds letters
        // beyond ASCII; folding A..Z alone would miss those matches. A line never holds CR
        // or LF, and a lone surrogate in a UTF-16 line is searched as U+FFFD.
        const char16_t first = c[0];
        const bool usable =
            first != u'\r' && first != u'\n' && first != u'\uFFFD' &&
            (caseSensitive || (first < 0x80 && std::u16string_view(u"kKsS").find(first) ==
                                                   std::u16string_view::npos));
        if (!usable) {
            endRun();  // the character is still needed, but it is not searched for
            return;
        }
        run.append(c);
        lastSize = c.size();
    };

    std::size_t i = 0;
    while (i < pattern.size()) {
        const char16_t c = pattern[i];
        if (c == u'*' || c == u'?' || c == u'+' || c == u'{') {
            // A quantifier with its possessive or lazy mark; "{" that is not a quantifier
            // is a literal, which is not looked into.
            const std::size_t from = i;
            while (i < pattern.size()) {
                if (pattern[i] == u'*' || pattern[i] == u'?' || pattern[i] == u'+') {
                    ++i;
                } else if (pattern[i] == u'{') {
                    const std::size_t length = CountedQuantifier(pattern, i);
                    if (length == 0) break;
                    i += length;
                } else {
                    break;
                }
            }
            const std::u16string_view quantifier = pattern.substr(from, i - from);
            if (quantifier.empty()) {  // a "{" that is no quantifier
                dropLast();
                break;
            }
            if (quantifier != u"+" && quantifier != u"++" && quantifier != u"+?") dropLast();
            endRun();
            continue;
        }
        if (c == u'\\') {
            if (i + 1 >= pattern.size()) {
                dropLast();
                break;
            }
            const char16_t e = pattern[i + 1];
            if (e < 0x80 && !IsAsciiAlnum(e)) {  // escaped punctuation stands for itself
                literalCharacter(pattern.substr(i + 1, 1));
                i += 2;
                continue;
            }
            if (IsPlainEscape(e)) {
                endRun();
                i += 2;
                continue;
            }
            dropLast();
            break;
        }
        if (c == u'.' || c == u'^' || c == u'$') {
            endRun();
            ++i;
            continue;
        }
        if (c == u'(' || c == u'[' || c == u')' || c == u']' || c == u'}') {
            // A group, a class, or what PCRE takes as a literal here: not looked into.
            // "(?" and "(*" may match nothing.
            if (c != u'(' && c != u'[') dropLast();
            if (c == u'(' && i + 1 < pattern.size() &&
                (pattern[i + 1] == u'?' || pattern[i + 1] == u'*'))
                dropLast();
            break;
        }
        // A plain character; a quantifier takes both halves of a surrogate pair.
        std::size_t size = 1;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < pattern.size() && pattern[i + 1] >= 0xDC00 &&
            pattern[i + 1] <= 0xDFFF)
            size = 2;
        literalCharacter(pattern.substr(i, size));
        i += size;
    }
    endRun();
    return literals;
}

}  // namespace pelmark
