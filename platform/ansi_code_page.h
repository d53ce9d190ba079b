// The system's ANSI code page: the Windows code page that goes with the user's locale.
#pragma once

#include <string>

struct UConverter;

namespace pelmark {

/// The Windows ANSI code page for an ICU locale id ("pl_PL" -> 1250); 1252 for the rest.
int AnsiCodePageForLocale(const std::string& localeId);

/// The code page of the user's character-type locale.
int SystemAnsiCodePage();

/// Makes `converter` decode a byte sequence its code page leaves undefined as the code
/// points of the same values, as the system's converter does, instead of failing.
void KeepUndefinedBytes(UConverter* converter);

}  // namespace pelmark
