// What users typed under the older PCRE and PCRE2 refuses, rewritten before compiling into
// what it meant there: a hyphen beside a class escape in a class ([\w-.], [\d-z]) is a
// literal hyphen, an unknown letter escape (\y) is the letter, \8 and \9 with fewer groups
// before them are the digits, and the option letter X (which only refused unknown escapes)
// goes. The rest of the pattern is left as typed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelmark {

struct RewrittenPattern {
    std::u16string text;
    /// For each unit of `text`, the offset in the typed pattern it comes from.
    std::vector<std::size_t> origin;
    std::size_t typedSize = 0;

    /// The offset in the typed pattern of `offset` in `text` (its end maps to the end).
    std::size_t OriginalOffset(std::size_t offset) const {
        return offset < origin.size() ? origin[offset] : typedSize;
    }
};

RewrittenPattern RewriteForPcre2(std::u16string_view pattern);

}  // namespace pelmark
