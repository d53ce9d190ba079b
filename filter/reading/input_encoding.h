// Which decoder a filter run uses: the user's choice in the Encoding menu, or detection on
// the open file: its byte-order mark, then a strict UTF-8 trial for smaller files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelmark {

class InputFile;

enum class InputEncoding { ANSI, UTF8, UTF16LE, UTF16BE, UTF7 };

/// The Encoding menu's items.
enum class EncodingChoice { AutoDetect, Ansi, Utf8, Utf16Le, Utf16Be };

/// Files below this size without a signature are tried as UTF-8 first.
inline constexpr std::int64_t kUtf8TrialLimit = 10'000'000;

/// The signature test on the first bytes of `file` (a regular file), read in place: the
/// position the run reads from is not moved.
InputEncoding DetectFileEncoding(InputFile& file);

/// True when the whole of `file` (a regular file) is well-formed UTF-8, checked where the
/// system maps it; false on any failure (nothing reported).
bool PassesUtf8Trial(InputFile& file);

/// The encoding a run over `file` uses for `choice`. AutoDetect looks at a regular file
/// (signature, then trial); a pipe can be read only once, so its byte-order mark is left to
/// the line reader, and without one it is read in the ANSI code page.
InputEncoding EncodingForRun(EncodingChoice choice, InputFile& file);

/// The signature test on bytes already in memory.
InputEncoding EncodingFromSignature(const unsigned char* bytes, std::size_t size);

}  // namespace pelmark
