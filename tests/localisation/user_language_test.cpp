// The user's interface language and locale name as the environment gives them.
#include <gtest/gtest.h>

#include <thread>

#include "localisation/language.h"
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
        {"de_DE.UTF-8", u"de-DE"}, {"pt_BR", u"pt-BR"}, {"C.UTF-8", u"en-US"},
        {"xx_YY.UTF-8", u"xx"},    {"de_XY", u"xx"},
    };
    for (const auto& c : kCases) {
        ScopedEnv all("LC_ALL", c.all);
        EXPECT_EQ(UserLocaleName(), c.name) << c.all;
    }
}

TEST(UserLocaleName, AnswersOnAnotherThread) {
    ScopedEnv all("LC_ALL", "fr_FR.UTF-8");
    std::u16string name;
    std::thread([&] { name = UserLocaleName(); }).join();
    EXPECT_EQ(name, u"fr-FR");
}

}  // namespace
}  // namespace pelmark
