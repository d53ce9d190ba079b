// Which decoder a filter run uses: the user's choice in the Encoding menu, or detection
// by signature followed by a strict UTF-8 trial for smaller files.
#pragma once

#include <cstdint>
#include <string>

namespace pelmark {

enum class InputEncoding { ANSI, UTF8, UTF16LE, UTF16BE, UTF7 };

/// The Encoding menu's items.
enum class EncodingChoice { AutoDetect, Ansi, Utf8, Utf16Le, Utf16Be };

/// Files below this size without a signature are tried as UTF-8 first.
inline constexpr std::int64_t kUtf8TrialLimit = 10'000'000;

/// The signature test on the first bytes of the file. Throws the open-failure Failure.
InputEncoding DetectFileEncoding(const std::string& path);

/// True when the whole file is well-formed UTF-8; false on any failure (nothing reported).
bool PassesUtf8Trial(const std::string& path);

/// The encoding a run uses for `choice`; AutoDetect reads the file (signature, then trial).
InputEncoding EncodingForRun(EncodingChoice choice, const std::string& path);

/// The mark-free signature test on bytes already in memory.
InputEncoding EncodingFromSignature(const unsigned char* bytes, std::size_t size);

}  // namespace pelmark
