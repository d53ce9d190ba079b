// Texts that every match of a regular expression contains, read from the pattern's text
// alone: a line without them need not reach the pattern engine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelmark {

/// Texts of which every match holds at least one: one text for a run of plain
/// characters, one from each branch for an alternation.
using AnyOfTexts = std::vector<std::u16string>;

/// What every match of `pattern` (PCRE's syntax, caseless unless `caseSensitive`) holds:
/// each entry is a set of texts of which the match contains one. Read from the runs of plain
/// characters of the pattern and of its groups, up to the first item that is not understood;
/// none from a group or alternation some branch of which requires nothing. Caseless, the
/// texts hold ASCII characters only, which match their other case, and k and s also match
/// K (U+212A) and ſ (U+017F): a user of the texts must allow for those two.
std::vector<AnyOfTexts> RequiredRegexTexts(std::u16string_view pattern, bool caseSensitive);

/// How much a set of texts narrows the lines: its shortest text long, and few texts.
double Strength(const AnyOfTexts& texts);

}  // namespace pelmark
