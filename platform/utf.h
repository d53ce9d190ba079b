// UTF-8 and UTF-16 helpers shared by the engine and the windows.
//
// The strict UTF-8 rules are those of the Unicode standard: no stray continuation bytes,
// no overlong forms, no encoded surrogates, nothing above U+10FFFF.
// "WTF-8" is UTF-8 that may also hold lone surrogates (as ED A0..BF xx); it stores any
// UTF-16 text losslessly and is plain UTF-8 whenever the text is valid.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmark {

inline constexpr std::size_t kUtf8Valid = std::string_view::npos;

/// Offset of the first byte of the first ill-formed sequence, or kUtf8Valid.
/// A sequence cut off by the end of `bytes` counts as ill-formed.
std::size_t FindInvalidUtf8(std::string_view bytes);

/// How many bytes at the end of `bytes` (0 to 3) are the well-formed beginning of a
/// character that continues past the end.
std::size_t IncompleteUtf8Tail(std::string_view bytes);

/// Decodes well-formed WTF-8 (valid UTF-8 included) to UTF-16 at `out` and returns the end
/// of what it wrote; `out` needs room for as many units as `wtf8` has bytes. ASCII runs
/// take a vector fast path; the fuzzer checks it against the reference decoder.
char16_t* DecodeWtf8(std::string_view wtf8, char16_t* out);

/// Appends valid UTF-8 as UTF-16. The caller has checked `bytes` (FindInvalidUtf8).
void AppendValidUtf8AsUtf16(std::u16string& out, std::string_view bytes);

/// UTF-8 with each maximal ill-formed subsequence replaced by one U+FFFD (the Unicode
/// recommended practice); a sequence cut off by the end of `bytes` is one of them.
std::u16string Utf8ToUtf16Lossy(std::string_view bytes);
void AppendUtf8AsUtf16Lossy(std::u16string& out, std::string_view bytes);

/// The lossy conversion into room for at least bytes.size() units at `out`; it returns
/// the end of what it wrote. (Valid UTF-8 goes through DecodeWtf8.)
char16_t* WriteUtf8AsUtf16Lossy(std::string_view bytes, char16_t* out);

/// UTF-8 with each lone surrogate written as U+FFFD (EF BF BD).
std::string Utf16ToUtf8(std::u16string_view text);
void AppendUtf16AsUtf8(std::string& out, std::u16string_view text);

/// Lossless: lone surrogates are kept as their three-byte forms.
void AppendUtf16AsWtf8(std::string& out, std::u16string_view text);
void AppendWtf8AsUtf16(std::u16string& out, std::string_view wtf8);

/// Copies WTF-8 as UTF-8, writing each lone surrogate as U+FFFD.
void AppendWtf8AsUtf8(std::string& out, std::string_view wtf8);

/// True when `text` holds no lone surrogate.
bool IsValidUtf16(std::u16string_view text);

}  // namespace pelmark
