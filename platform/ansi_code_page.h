// The system's ANSI code page: what the system uses for text that is not marked as
// Unicode. A locale whose character set is UTF-8 gives 65001, and so does one whose
// character set is plain ASCII (the C and POSIX locales), as the text such a locale meets
// on Linux is UTF-8; any other gives the Windows code page of the locale's language.
#pragma once

#include <string>
#include <string_view>

struct UConverter;

namespace pelmark {

/// The Windows ANSI code page for an ICU locale id ("pl_PL" -> 1250); 1252 for the rest.
int AnsiCodePageForLocale(const std::string& localeId);

/// The code page of UTF-8 text.
inline constexpr int kUtf8CodePage = 65001;

/// True when `codeset` (as nl_langinfo(CODESET) or a locale name's ".codeset" spells it)
/// names UTF-8: "UTF-8", "utf8", ...
bool IsUtf8Codeset(std::string_view codeset);

/// True when `codeset` names 7-bit ASCII: "ANSI_X3.4-1968" (the C library's name for the
/// character set of the C and POSIX locales), "ASCII", "US-ASCII", ...
bool IsAsciiCodeset(std::string_view codeset);

/// The code page of the user's character-type locale (LC_ALL, LC_CTYPE, LANG): 65001 when
/// its character set is UTF-8 or ASCII, else AnsiCodePageForLocale of its language.
int SystemAnsiCodePage();

/// Makes `converter` decode a byte sequence its code page leaves undefined as the code
/// points of the same values, as the system's converter does, instead of failing.
void KeepUndefinedBytes(UConverter* converter);

}  // namespace pelmark
