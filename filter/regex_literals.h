// Texts that every match of a regular expression contains, read from the pattern's text
// alone: a line without one of them need not reach the pattern engine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelmark {

/// The runs of plain characters of `pattern` (PCRE's syntax, caseless unless
/// `caseSensitive`) when it is a sequence of items, in the order of the pattern, up to the
/// first item that is not understood; none when the pattern has an alternative. For a
/// caseless pattern they hold only characters whose matches folding A..Z finds.
std::vector<std::u16string> RequiredRegexLiterals(std::u16string_view pattern, bool caseSensitive);

}  // namespace pelmark
