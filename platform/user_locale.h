// The user's locale as the environment names it (LC_ALL, LC_<category>, LANG), in ICU's
// form ("de_DE"); the C and POSIX locales become "en_US_POSIX".
#pragma once

#include <unicode/utypes.h>

#include <functional>
#include <string>

namespace pelmark {

enum class LocaleCategory { Collate, Numeric, CharacterType, Messages, Time };

std::string UserLocaleId(LocaleCategory category);

/// The locale name the environment gives for `category` as it stands ("sr_RS.UTF-8@latin"),
/// empty when none is set.
std::string UserLocaleText(LocaleCategory category);

/// The name Windows gives the installed locale that matches a POSIX locale name: a
/// language-region tag ("zh-TW", "pt-BR"), with the script where Windows' own name has one
/// ("sr-Cyrl-RS", "sr-Latn-RS" for sr_RS@latin, "az-Latn-AZ"); a bare language takes its
/// likely region ("de" -> "de-DE"); C and POSIX (or nothing) are "en-US". Empty when ICU
/// knows the language or the region not.
std::string WindowsLocaleName(const std::string& posixName);

/// Text from an ICU call that fills a fixed buffer (uloc_canonicalize, uloc_getLanguage,
/// ...): empty when the call fails or the text does not fit with its terminating zero.
std::string IcuBufferText(const std::function<int32_t(char*, int32_t, UErrorCode*)>& fill);

struct NumberSymbols {
    std::u16string decimalSeparator;
    std::u16string thousandsSeparator;
};

/// The decimal and thousands separators of the user's numeric locale.
NumberSymbols UserNumberSymbols();

}  // namespace pelmark
