#include "platform/user_locale.h"

#include <unicode/uloc.h>
#include <unicode/unum.h>

#include <cstdlib>

namespace pelmark {
namespace {

const char* CategoryVariable(LocaleCategory category) {
    switch (category) {
        case LocaleCategory::Collate:
            return "LC_COLLATE";
        case LocaleCategory::Numeric:
            return "LC_NUMERIC";
        case LocaleCategory::CharacterType:
            return "LC_CTYPE";
        case LocaleCategory::Messages:
            return "LC_MESSAGES";
        case LocaleCategory::Time:
            return "LC_TIME";
    }
    return "LC_ALL";
}

std::string NonEmptyVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

std::string IcuBufferText(const std::function<int32_t(char*, int32_t, UErrorCode*)>& fill) {
    char buffer[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = fill(buffer, static_cast<int32_t>(sizeof buffer), &status);
    // U_STRING_NOT_TERMINATED_WARNING: the text filled the buffer and has no zero.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length < 0 ||
        length >= static_cast<int32_t>(sizeof buffer))
        return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string UserLocaleText(LocaleCategory category) {
    std::string posix = NonEmptyVariable("LC_ALL");
    if (posix.empty()) posix = NonEmptyVariable(CategoryVariable(category));
    if (posix.empty()) posix = NonEmptyVariable("LANG");
    return posix;
}

std::string UserLocaleId(LocaleCategory category) {
    std::string posix = UserLocaleText(category);
    // Drop the character set and modifier ("de_DE.UTF-8@euro" -> "de_DE").
    const auto cut = posix.find_first_of(".@");
    if (cut != std::string::npos) posix.resize(cut);
    if (posix.empty() || posix == "C" || posix == "POSIX") return "en_US_POSIX";
    const std::string canonical =
        IcuBufferText([&](char* buffer, int32_t capacity, UErrorCode* status) {
            return uloc_canonicalize(posix.c_str(), buffer, capacity, status);
        });
    return canonical.empty() ? "en_US_POSIX" : canonical;
}

namespace {

// Languages whose Windows locale names carry the script ("sr-Latn-RS", "az-Latn-AZ").
bool WindowsNamesScript(const std::string& language, const std::string& script) {
    static const char* const kAlways[] = {"az",  "bs", "ff", "ha",  "iu", "ks",  "ku", "sd",
                                          "shi", "sr", "tg", "tzm", "uz", "vai", "chr"};
    for (const char* always : kAlways)
        if (language == always) return true;
    // Only for their second script: mn-MN is Cyrillic, mn-Mong-CN; pa-IN, pa-Arab-PK.
    return (language == "mn" && script == "Mong") || (language == "pa" && script == "Arab");
}

// True when ICU has a name of its own for `code` (a language or region), not just the code.
template <typename Display>
bool IcuKnows(const std::string& id, const std::string& code, Display display) {
    UChar name[64];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = display(id.c_str(), "en", name, 64, &status);
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0) return false;
    return std::u16string_view(reinterpret_cast<const char16_t*>(name),
                               static_cast<std::size_t>(length)) !=
           std::u16string(code.begin(), code.end());
}

}  // namespace

std::string WindowsLocaleName(const std::string& posixName) {
    std::string name = posixName;
    std::string modifier;
    if (const auto at = name.find('@'); at != std::string::npos) {
        modifier = name.substr(at + 1);
        name.resize(at);
    }
    if (const auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
    if (name.empty() || name == "C" || name == "POSIX") return "en-US";
    const std::string id = IcuBufferText([&](char* buffer, int32_t capacity, UErrorCode* status) {
        return uloc_canonicalize(name.c_str(), buffer, capacity, status);
    });
    auto part = [](const std::string& of, auto get) {
        return IcuBufferText([&](char* buffer, int32_t capacity, UErrorCode* status) {
            return get(of.c_str(), buffer, capacity, status);
        });
    };
    const std::string language = part(id, uloc_getLanguage);
    std::string script = part(id, uloc_getScript);
    std::string region = part(id, uloc_getCountry);
    if (language.empty()) return {};
    if (script.empty()) {
        if (modifier == "latin")
            script = "Latn";
        else if (modifier == "cyrillic")
            script = "Cyrl";
        else if (modifier == "devanagari")
            script = "Deva";
    }
    const std::string given =
        language + (script.empty() ? "" : "_" + script) + (region.empty() ? "" : "_" + region);
    const std::string likely =
        IcuBufferText([&](char* buffer, int32_t capacity, UErrorCode* status) {
            return uloc_addLikelySubtags(given.c_str(), buffer, capacity, status);
        });
    if (script.empty()) script = part(likely, uloc_getScript);
    if (region.empty()) region = part(likely, uloc_getCountry);
    if (region.empty() || !IcuKnows(language, language, uloc_getDisplayLanguage) ||
        !IcuKnows("und_" + region, region, uloc_getDisplayCountry))
        return {};
    std::string tag = language;
    if (!script.empty() && WindowsNamesScript(language, script)) tag += "-" + script;
    tag += "-" + region;
    if (modifier == "valencia") tag += "-valencia";
    return tag;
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
        if (U_SUCCESS(st) && st != U_STRING_NOT_TERMINATED_WARNING && len > 0 && len < 16)
            into.assign(buffer, buffer + len);
    };
    read(UNUM_DECIMAL_SEPARATOR_SYMBOL, symbols.decimalSeparator);
    read(UNUM_GROUPING_SEPARATOR_SYMBOL, symbols.thousandsSeparator);
    unum_close(format);
    return symbols;
}

}  // namespace pelmark
