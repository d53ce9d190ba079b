// Fast searches over UTF-8 bytes: a needle, exactly or with A..Z folded to a..z, and the
// line breaks around a position. On well-formed UTF-8 these give the same answers as the
// same searches over the UTF-16 text, because A..Z, CR and LF are single bytes that never
// occur inside a multi-byte character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelmark {

class ByteSearcher {
public:
    /// `needle` in UTF-8; with `foldAscii` both sides count A..Z as a..z.
    ByteSearcher(std::string needle, bool foldAscii);

    /// The first occurrence in [begin, end), or null.
    const char* Find(const char* begin, const char* end) const;
    bool Occurs(std::string_view text) const { return Find(text.data(), text.data() + text.size()); }
    const std::string& Needle() const { return needle_; }

private:
    bool EqualAt(const char* at) const;

    std::string needle_;  ///< lowered when folding
    bool fold_;
    // Two bytes of the needle chosen for being rare in text; candidates must have both.
    std::size_t offset1_ = 0, offset2_ = 0;
    unsigned char byte1_ = 0, byte2_ = 0;
    bool fold1_ = false, fold2_ = false;  ///< compare that byte with bit 0x20 set
};

/// Finds the breaks of consecutive lines in one piece of text: 64 bytes are classified at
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

/// The first CR or LF in [begin, end), or end.
const char* FindLineBreak(const char* begin, const char* end);

/// Just past the last CR or LF in [begin, end), or begin when there is none.
const char* AfterLastLineBreak(const char* begin, const char* end);

/// The number of line breaks in [begin, end): LF, CR LF and lone CR each count once.
/// A CR as the last byte counts as a lone CR.
std::uint64_t CountLineBreaks(const char* begin, const char* end);

}  // namespace pelmark
