// Line geometry of text in memory, in 8-bit units (UTF-8 and other byte encodings) and
// 16-bit units (UTF-16) alike: LF, CR LF and a lone CR each end a line, a CR as the last
// unit of a text counts as a lone CR, and a break at the very end adds no empty line.
// On UTF-8 these are exact because CR and LF never occur inside a multi-byte character.
#pragma once

#include <cstdint>
#include <string_view>

namespace pelmark {

/// The first CR or LF in [begin, end), or end.
const char* FindLineBreak(const char* begin, const char* end);
const char16_t* FindLineBreak(const char16_t* begin, const char16_t* end);

/// Just past the last CR or LF in [begin, end), or begin when there is none.
const char* AfterLastLineBreak(const char* begin, const char* end);
const char16_t* AfterLastLineBreak(const char16_t* begin, const char16_t* end);

/// The number of line breaks in [begin, end).
std::uint64_t CountLineBreaks(const char* begin, const char* end);
std::uint64_t CountLineBreaks(const char16_t* begin, const char16_t* end);

/// Lines in [begin, end), where only the last may lack a break.
template <typename Unit>
std::int64_t CountLines(const Unit* begin, const Unit* end) {
    return static_cast<std::int64_t>(CountLineBreaks(begin, end)) +
           (AfterLastLineBreak(begin, end) < end ? 1 : 0);
}

/// Just past the break that starts at `at` (CR LF counts as one), or `end`.
template <typename Unit>
const Unit* SkipLineBreak(const Unit* at, const Unit* end) {
    if (at == end) return end;
    if (*at == Unit('\r') && at + 1 < end && at[1] == Unit('\n')) return at + 2;
    return at + 1;
}

/// The rest of `piece` (whole lines) after its first `lines` lines.
std::string_view DropLines(std::string_view piece, std::int64_t lines);

/// Finds the breaks of consecutive lines in one piece of bytes: 64 bytes are classified at
/// once and their breaks taken from a bit mask, far cheaper per line than a fresh search.
class LineBreakScanner {
public:
    LineBreakScanner(const char* begin, const char* end) : end_(end) { Load(begin); }
    /// The first CR or LF at or after `from`, or the end of the text.
    const char* Next(const char* from);

private:
    void Load(const char* blockStart);
    const char* block_ = nullptr;  ///< start of the 64 bytes that mask_ describes
    std::uint64_t mask_ = 0;       ///< bit i: block_[i] is CR or LF
    const char* end_;
};

}  // namespace pelmark
