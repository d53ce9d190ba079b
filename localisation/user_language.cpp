// The user's interface language and locale name, from the environment through ICU.
#include <unicode/uloc.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "localisation/language.h"
#include "platform/user_locale.h"
#include "platform/utf.h"

namespace pelmark {
namespace {

constexpr int kEnglishUnitedStates = 1033;

/// The first non-empty of LANGUAGE (its first entry), LC_ALL, LC_MESSAGES, LANG, without
/// character set and modifier.
std::string InterfaceLocaleText() {
    std::string text;
    if (const char* language = std::getenv("LANGUAGE"); language && *language) {
        text = language;
        text.resize(text.find(':') == std::string::npos ? text.size() : text.find(':'));
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (!text.empty()) break;
        if (const char* value = std::getenv(name)) text = value;
    }
    const auto cut = text.find_first_of(".@");
    if (cut != std::string::npos) text.resize(cut);
    return text;
}

std::string Canonical(const std::string& id) {
    char buffer[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    uloc_canonicalize(id.c_str(), buffer, sizeof buffer, &status);
    return U_SUCCESS(status) ? std::string(buffer) : std::string();
}

}  // namespace

int UserInterfaceLanguageId() {
    const std::string text = InterfaceLocaleText();
    if (text.empty() || text == "C" || text == "POSIX") return kEnglishUnitedStates;
    const std::string id = Canonical(text);
    if (id.empty()) return kEnglishUnitedStates;
    if (const std::uint32_t lcid = uloc_getLCID(id.c_str()); lcid && lcid != 0x7F) {
        char country[ULOC_COUNTRY_CAPACITY];
        UErrorCode status = U_ZERO_ERROR;
        uloc_getCountry(id.c_str(), country, sizeof country, &status);
        // A bare language ("de") has a neutral id; the system reports a full one.
        if (U_SUCCESS(status) && country[0]) return static_cast<int>(lcid & 0xFFFF);
    }
    char likely[ULOC_FULLNAME_CAPACITY];
    char language[ULOC_LANG_CAPACITY];
    char country[ULOC_COUNTRY_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    uloc_addLikelySubtags(id.c_str(), likely, sizeof likely, &status);
    uloc_getLanguage(likely, language, sizeof language, &status);
    uloc_getCountry(likely, country, sizeof country, &status);
    if (U_FAILURE(status)) return kEnglishUnitedStates;
    const std::string full = std::string(language) + "_" + country;
    std::uint32_t lcid = uloc_getLCID(full.c_str());
    if (!lcid) lcid = uloc_getLCID(likely);
    return lcid ? static_cast<int>(lcid & 0xFFFF) : kEnglishUnitedStates;
}

std::u16string UserLocaleName() {
    try {
        std::string id = UserLocaleId(LocaleCategory::Collate);
        if (id == "en_US_POSIX") id = "en_US";  // no locale: the system's default, 1033
        bool installed = false;
        for (int32_t i = 0, n = uloc_countAvailable(); i < n && !installed; ++i)
            installed = id == uloc_getAvailable(i);
        if (!installed) return u"xx";
        char tag[ULOC_FULLNAME_CAPACITY];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = uloc_toLanguageTag(id.c_str(), tag, sizeof tag, true, &status);
        if (U_FAILURE(status) || length <= 0) return u"xx";
        return Utf8ToUtf16Lossy(std::string(tag, static_cast<std::size_t>(length)));
    } catch (...) {
        return u"xx";
    }
}

}  // namespace pelmark
