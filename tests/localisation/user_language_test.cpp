// The user's interface language and locale name as the environment gives them.
#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "localisation/language.h"
#include "platform/user_locale.h"
#include "platform/utf.h"
#include "support/test_folder.h"

namespace pelmark {
namespace {

using testing::ScopedEnv;

TEST(UserInterfaceLanguage, TheEnvironmentGivesAWindowsLanguageId) {
    const struct {
        const char* language;
        const char* all;
        const char* messages;
        const char* lang;
        int id;
    } kCases[] = {
        {"de", "C.UTF-8", nullptr, nullptr, 1031},  // LANGUAGE comes first
        {"fr_CA:en", nullptr, nullptr, nullptr, 3084},
        {"es", nullptr, nullptr, nullptr, 3082},
        {"pt_BR", nullptr, nullptr, nullptr, 1046},
        {"", "tr_TR.UTF-8", "pl_PL.UTF-8", nullptr, 1055},
        {nullptr, nullptr, "it_IT.UTF-8@euro", "de_DE", 1040},
        {nullptr, nullptr, nullptr, "pl_PL.UTF-8", 1045},
        {nullptr, "C", nullptr, nullptr, 1033},
        {nullptr, nullptr, nullptr, nullptr, 1033},
    };
    for (const auto& c : kCases) {
        ScopedEnv language("LANGUAGE", c.language);
        ScopedEnv all("LC_ALL", c.all);
        ScopedEnv messages("LC_MESSAGES", c.messages);
        ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(UserInterfaceLanguageId(), c.id)
            << (c.language ? c.language : "-") << " " << (c.all ? c.all : "-") << " "
            << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-");
    }
}

TEST(UserLocaleName, InstalledLocalesGiveTheirTagAndEverythingElseXx) {
    const struct {
        const char* all;
        const char16_t* name;
    } kCases[] = {
        {"de_DE.UTF-8", u"de-DE"},
        {"pt_BR", u"pt-BR"},
        {"C.UTF-8", u"en-US"},
        {"POSIX", u"en-US"},
        {"de", u"de-DE"},
        {"zh_CN.UTF-8", u"zh-CN"},
        {"zh_TW.UTF-8", u"zh-TW"},
        {"zh_HK", u"zh-HK"},
        {"yue_HK", u"yue-HK"},
        {"sr_RS", u"sr-Cyrl-RS"},
        {"sr_RS@latin", u"sr-Latn-RS"},
        {"sr_ME.UTF-8", u"sr-Latn-ME"},
        {"az_AZ.UTF-8", u"az-Latn-AZ"},
        {"bs_BA", u"bs-Latn-BA"},
        {"uz_UZ", u"uz-Latn-UZ"},
        {"uz_UZ.UTF-8@cyrillic", u"uz-Cyrl-UZ"},
        {"pa_IN", u"pa-IN"},
        {"pa_PK", u"pa-Arab-PK"},
        {"ca_ES@valencia", u"ca-ES-valencia"},
        {"de_DE@euro", u"de-DE"},
        {"xx_YY.UTF-8", u"xx"},
        {"de_XY", u"xx"},
    };
    for (const auto& c : kCases) {
        ScopedEnv all("LC_ALL", c.all);
        EXPECT_EQ(UserLocaleName(), c.name) << c.all;
    }
}

TEST(UserLocaleName, EverySupportedLocaleWhoseLanguageAndRegionIcuKnowsHasAName) {
    std::ifstream supported("/usr/share/i18n/SUPPORTED");
    if (!supported) GTEST_SKIP() << "no list of supported locales here";
    // What ICU knows, from its own lists: the languages of its locales, the ISO regions.
    std::set<std::string> languages, regions;
    for (int32_t i = 0, n = uloc_countAvailable(); i < n; ++i) {
        char language[ULOC_LANG_CAPACITY] = {};
        UErrorCode status = U_ZERO_ERROR;
        uloc_getLanguage(uloc_getAvailable(i), language, sizeof language - 1, &status);
        languages.insert(language);
    }
    for (const char* const* region = uloc_getISOCountries(); *region; ++region)
        regions.insert(*region);
    const std::regex shape("([a-z]{2,3})(-[A-Z][a-z]{3})?-([A-Z]{2})(-valencia)?");
    const std::regex posix("([a-z]{2,3})_([A-Z]{2}).*");
    std::string line;
    int named = 0;
    while (std::getline(supported, line)) {
        const std::string name = line.substr(0, line.find_first_of(". "));
        std::smatch parts;
        if (!std::regex_match(name, parts, posix)) continue;
        const std::string language = parts[1], region = parts[2];
        ScopedEnv all("LC_ALL", name.c_str());
        const std::string got = Utf16ToUtf8(UserLocaleName());
        if (!languages.count(language) || !regions.count(region)) continue;
        std::smatch tag;
        EXPECT_TRUE(std::regex_match(got, tag, shape)) << name << " gave " << got;
        EXPECT_EQ(tag[3], region) << name << " gave " << got;
        ++named;
    }
    EXPECT_GT(named, 0);
}

TEST(UserLocaleName, AnswersOnAnotherThread) {
    ScopedEnv all("LC_ALL", "fr_FR.UTF-8");
    std::u16string name;
    std::thread([&] { name = UserLocaleName(); }).join();
    EXPECT_EQ(name, u"fr-FR");
}

}  // namespace
}  // namespace pelmark
