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
    return IcuBufferText([&](char* buffer, int32_t capacity, UErrorCode* status) {
        return uloc_canonicalize(id.c_str(), buffer, capacity, status);
    });
}

std::string Country(const std::string& id) {
    return IcuBufferText([&](char* buffer, int32_t capacity, UErrorCode* status) {
        return uloc_getCountry(id.c_str(), buffer, capacity, status);
    });
}

}  // namespace

int UserInterfaceLanguageId() {
    const std::string text = InterfaceLocaleText();
    if (text.empty() || text == "C" || text == "POSIX") return kEnglishUnitedStates;
    const std::string id = Canonical(text);
    if (id.empty()) return kEnglishUnitedStates;
    if (const std::uint32_t lcid = uloc_getLCID(id.c_str()); lcid && lcid != 0x7F) {
        // A bare language ("de") has a neutral id; the system reports a full one.
        if (!Country(id).empty()) return static_cast<int>(lcid & 0xFFFF);
    }
    const std::string likely =
        IcuBufferText([&](char* buffer, int32_t capacity, UErrorCode* status) {
            return uloc_addLikelySubtags(id.c_str(), buffer, capacity, status);
        });
    const std::string language =
        IcuBufferText([&](char* buffer, int32_t capacity, UErrorCode* status) {
            return uloc_getLanguage(likely.c_str(), buffer, capacity, status);
        });
    const std::string country = Country(likely);
    if (likely.empty() || language.empty() || country.empty()) return kEnglishUnitedStates;
    const std::string full = language + "_" + country;
    std::uint32_t lcid = uloc_getLCID(full.c_str());
    if (!lcid) lcid = uloc_getLCID(likely.c_str());
    return lcid ? static_cast<int>(lcid & 0xFFFF) : kEnglishUnitedStates;
}

std::u16string UserLocaleName() {
    try {
        const std::string name = WindowsLocaleName(UserLocaleText(LocaleCategory::Collate));
        return name.empty() ? u"xx" : Utf8ToUtf16Lossy(name);
    } catch (...) {
        return u"xx";
    }
}

}  // namespace pelmark
