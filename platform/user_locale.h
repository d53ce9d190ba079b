// The user's locale as the environment names it (LC_ALL, LC_<category>, LANG), in ICU's
// form ("de_DE"); the C and POSIX locales become "en_US_POSIX".
#pragma once

#include <string>

namespace pelmark {

enum class LocaleCategory { Collate, Numeric, CharacterType, Messages, Time };

std::string UserLocaleId(LocaleCategory category);

struct NumberSymbols {
    std::u16string decimalSeparator;
    std::u16string thousandsSeparator;
};

/// The decimal and thousands separators of the user's numeric locale.
NumberSymbols UserNumberSymbols();

}  // namespace pelmark
