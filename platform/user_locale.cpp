#include "platform/user_locale.h"

#include <unicode/uloc.h>
#include <unicode/unum.h>

#include <cstdlib>

namespace pelmark {
namespace {

const char* CategoryVariable(LocaleCategory category) {
    switch (category) {
        case LocaleCategory::Collate: return "LC_COLLATE";
        case LocaleCategory::Numeric: return "LC_NUMERIC";
        case LocaleCategory::CharacterType: return "LC_CTYPE";
        case LocaleCategory::Messages: return "LC_MESSAGES";
        case LocaleCategory::Time: return "LC_TIME";
    }
    return "LC_ALL";
}

std::string NonEmptyVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

std::string UserLocaleId(LocaleCategory category) {
    std::string posix = NonEmptyVariable("LC_ALL");
    if (posix.empty()) posix = NonEmptyVariable(CategoryVariable(category));
    if (posix.empty()) posix = NonEmptyVariable("LANG");
    // Drop the character set and modifier ("de_DE.UTF-8@euro" -> "de_DE").
    const auto cut = posix.find_first_of(".@");
    if (cut != std::string::npos) posix.resize(cut);
    if (posix.empty() || posix == "C" || posix == "POSIX") return "en_US_POSIX";
    char canonical[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    uloc_canonicalize(posix.c_str(), canonical, sizeof canonical, &status);
    if (U_FAILURE(status)) return "en_US_POSIX";
    return canonical;
}

NumberSymbols UserNumberSymbols() {
    NumberSymbols symbols{u".", u","};
    UErrorCode status = U_ZERO_ERROR;
    const std::string locale = UserLocaleId(LocaleCategory::Numeric);
    UNumberFormat* format = unum_open(UNUM_DECIMAL, nullptr, 0, locale.c_str(), nullptr, &status);
    if (U_FAILURE(status)) return symbols;
    auto read = [&](UNumberFormatSymbol which, std::u16string& into) {
        UChar buffer[16];
        UErrorCode st = U_ZERO_ERROR;
        const int32_t len = unum_getSymbol(format, which, buffer, 16, &st);
        if (U_SUCCESS(st)) into.assign(buffer, buffer + len);
    };
    read(UNUM_DECIMAL_SEPARATOR_SYMBOL, symbols.decimalSeparator);
    read(UNUM_GROUPING_SEPARATOR_SYMBOL, symbols.thousandsSeparator);
    unum_close(format);
    return symbols;
}

}  // namespace pelmark
