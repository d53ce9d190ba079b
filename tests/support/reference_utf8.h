// A plain strict UTF-8 decoder that follows the Unicode rules one code point at a time.
// It is the oracle for the fast UTF-8 helpers and for the line reader's block rules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmark::testing {

/// Byte count of the well-formed character at bytes[i], with its code point in `cp`;
/// 0 when ill-formed there, including cut off by the end of `bytes`.
std::size_t ReferenceDecodeUtf8(std::string_view bytes, std::size_t i, char32_t& cp);

/// Appends `cp` as one or two UTF-16 code units.
void AppendCodePoint(std::u16string& out, char32_t cp);

/// Length of the unfinished character at the end of `bytes`: the last one to three bytes
/// when they are not a whole character but continuation bytes could complete them; else 0.
std::size_t ReferenceUnfinishedUtf8Tail(std::string_view bytes);

}  // namespace pelmark::testing
