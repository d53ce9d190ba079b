// Text files the program reads for itself (language files, the mapping table, settings):
// decoding by byte-order mark and cutting into lines the way a string list does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelmark {

/// The failure text of a strict UTF-8 read that meets an ill-formed sequence.
inline constexpr char16_t kUtf8NoMappingText[] =
    u"No mapping for the Unicode character exists in the target multi-byte code page";

/// Lines of `text`: breaks are CR LF, a lone CR and a lone LF; a break at the very end
/// adds no empty line; a zero character ends the text.
std::vector<std::u16string> SplitTextLines(std::u16string_view text);

/// The whole file as strict UTF-8, a leading byte-order mark skipped.
/// Throws Failure: the open failure, or kUtf8NoMappingText.
std::u16string ReadUtf8File(const std::string& path);

/// ReadUtf8File cut into lines.
std::vector<std::u16string> ReadUtf8Lines(const std::string& path);

/// The file decoded by its byte-order mark (UTF-8, UTF-16 LE, UTF-16 BE) or, without one,
/// in the Windows code page `ansiCodePage`, cut into lines. Throws Failure like
/// ReadUtf8File.
std::vector<std::u16string> ReadLinesByMark(const std::string& path, int ansiCodePage);

/// Bytes in a Windows code page; every byte decodes, one the code page leaves undefined
/// becomes the code point of the same value. 65001 is UTF-8 with each ill-formed
/// subsequence as U+FFFD.
std::u16string DecodeAnsi(std::string_view bytes, int codePage);

}  // namespace pelmark
