#include "platform/ansi_code_page.h"

#include <langinfo.h>
#include <locale.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <cstdlib>
#include <string_view>

#include "platform/ascii.h"
#include "platform/user_locale.h"

namespace pelmark {

int AnsiCodePageForLocale(const std::string& localeId) {
    const std::string_view id(localeId);
    const std::string_view language = id.substr(0, id.find('_'));
    struct Entry {
        std::string_view language;
        int codePage;
    };
    static constexpr Entry kTable[] = {
        {"cs", 1250}, {"pl", 1250}, {"hu", 1250}, {"sk", 1250}, {"sl", 1250}, {"hr", 1250},
        {"ro", 1250}, {"sq", 1250}, {"bs", 1250}, {"ru", 1251}, {"uk", 1251}, {"bg", 1251},
        {"be", 1251}, {"sr", 1251}, {"mk", 1251}, {"kk", 1251}, {"el", 1253}, {"tr", 1254},
        {"az", 1254}, {"he", 1255}, {"ar", 1256}, {"fa", 1256}, {"ur", 1256}, {"lt", 1257},
        {"lv", 1257}, {"et", 1257}, {"vi", 1258}, {"th", 874},  {"ja", 932},  {"ko", 949},
    };
    if (language == "zh") {
        const bool traditional =
            id.find("_TW") != std::string_view::npos || id.find("_HK") != std::string_view::npos ||
            id.find("_MO") != std::string_view::npos || id.find("Hant") != std::string_view::npos;
        return traditional ? 950 : 936;
    }
    for (const Entry& entry : kTable)
        if (entry.language == language) return entry.codePage;
    return 1252;
}

namespace {

void BytesAsCodePoints(const void*, UConverterToUnicodeArgs* args, const char* codeUnits,
                       int32_t length, UConverterCallbackReason reason, UErrorCode* err) {
    if (reason > UCNV_IRREGULAR) return;
    *err = U_ZERO_ERROR;
    UChar chars[8];
    int32_t n = 0;
    for (int32_t i = 0; i < length && n < 8; ++i)
        chars[n++] = static_cast<unsigned char>(codeUnits[i]);
    ucnv_cbToUWriteUChars(args, chars, n, 0, err);
}

}  // namespace

void KeepUndefinedBytes(UConverter* converter) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter, BytesAsCodePoints, nullptr, nullptr, nullptr, &status);
}

bool IsUtf8Codeset(std::string_view codeset) {
    std::string letters;
    for (char c : codeset)
        if (c != '-' && c != '_') letters += AsciiLower(c);
    return letters == "utf8";
}

bool IsAsciiCodeset(std::string_view codeset) {
    std::string letters;
    for (char c : codeset)
        if (c != '-' && c != '_' && c != '.') letters += AsciiLower(c);
    return letters == "ansix341968" || letters == "ascii" || letters == "usascii" ||
           letters == "646" || letters == "iso646us";
}

namespace {

// The character set of the character-type locale the environment names, as the C library
// reports it once that locale is set; empty when the library cannot load the locale.
std::string EnvironmentCodeset() {
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (!locale) return {};
    const char* codeset = nl_langinfo_l(CODESET, locale);
    std::string result = codeset ? codeset : "";
    freelocale(locale);
    return result;
}

// The ".codeset" part of the locale name the environment gives (LC_ALL, LC_CTYPE, LANG).
std::string NamedCodeset() {
    std::string name;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            name = value;
            break;
        }
    }
    const auto dot = name.find('.');
    if (dot == std::string::npos) return {};
    return name.substr(dot + 1, name.find('@', dot) - dot - 1);
}

}  // namespace

int SystemAnsiCodePage() {
    // A locale that is named but not installed here is still taken by its character set:
    // "de_DE.UTF-8" means UTF-8 text whether or not its tables were generated.
    std::string codeset = EnvironmentCodeset();
    if (codeset.empty()) codeset = NamedCodeset();
    // A 7-bit locale cannot hold what it reads anyway; its text is what a UTF-8 system
    // writes, so it reads UTF-8, as a UTF-8 locale does.
    if (IsUtf8Codeset(codeset) || IsAsciiCodeset(codeset)) return kUtf8CodePage;
    return AnsiCodePageForLocale(UserLocaleId(LocaleCategory::CharacterType));
}

}  // namespace pelmark
