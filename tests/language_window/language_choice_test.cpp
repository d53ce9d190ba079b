// The chosen language in the settings store, read back at the next start.
#include "localisation/language_choice.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "identity/ini_store.h"
#include "localisation/language.h"
#include "platform/failure.h"
#include "support/test_folder.h"

namespace pelmark {
namespace {

/// A program folder with two languages and a table that maps German to the user.
class LanguageChoiceTest : public ::testing::Test {
protected:
    LanguageChoiceTest() : language_("LANGUAGE", "de_DE") {
        folder_.Write("Languages/German.lang.txt", "{INFO:Translated By}Anna\n{OK}Jawohl\n");
        folder_.Write("Languages/French.lang.txt", "{OK}D'accord\n");
        folder_.Write("Languages/LanguageCodes.csv", "1031,German.lang.txt\n");
        settings_ = folder_ / "settings.ini";
    }
    ~LanguageChoiceTest() override { LoadInterfaceLanguage(u"", folder_ / "absent"); }

    /// What the next start does: open the store, load the stored choice.
    void Restart() {
        const IniStore store(settings_);
        LoadInterfaceLanguage(StoredLanguageChoice(store), folder_.path());
    }

    testing::TestFolder folder_;
    testing::ScopedEnv language_;
    std::string settings_;
};

TEST_F(LanguageChoiceTest, TheNextStartLoadsTheStoredLanguage) {
    Restart();  // nothing stored: the table's choice
    EXPECT_EQ(CurrentLanguageName, u"German");

    StoreLanguageChoice(settings_, u"French.lang.txt");
    Restart();
    EXPECT_EQ(CurrentLanguageName, u"French");
    EXPECT_EQ(Translate(u"OK"), u"D'accord");

    // English names no file, so the interface is English even though the table maps the
    // user's language to German.
    StoreLanguageChoice(settings_, u"English.lang.txt");
    Restart();
    EXPECT_EQ(CurrentLanguageFile, u"");
    EXPECT_EQ(Translate(u"OK"), u"OK");
}

TEST_F(LanguageChoiceTest, StoringKeepsTheOtherSettingsAndReplacesTheOldChoice) {
    folder_.Write(
        "settings.ini",
        "; kept\r\n[Window]\r\nLeft=10\r\n[language]\r\nOther=1\r\nfile = Old.lang.txt\r\n"
        "[Last]\r\nx=y\r\n");
    StoreLanguageChoice(settings_, u"German.lang.txt");
    StoreLanguageChoice(settings_, u"French.lang.txt");
    EXPECT_EQ(testing::ReadBytes(settings_),
              "; kept\r\n[Window]\r\nLeft=10\r\n[language]\r\nOther=1\r\nFile=French.lang.txt\r\n"
              "[Last]\r\nx=y\r\n");

    folder_.Write("settings.ini", "[Window]\nLeft=10\n[Language]\nOther=1\n");
    StoreLanguageChoice(settings_, u"German.lang.txt");
    const IniStore store(settings_);
    EXPECT_EQ(store.ReadString(u"Window", u"Left", u""), u"10");
    EXPECT_EQ(store.ReadString(u"Language", u"Other", u""), u"1");
    EXPECT_EQ(StoredLanguageChoice(store), u"German.lang.txt");
    // No temporary file is left beside it.
    const auto folder = std::filesystem::path(settings_).parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find("settings.ini.new"), std::string::npos);
}

TEST_F(LanguageChoiceTest, OnlyPlainFileNamesAreReadBack) {
    struct Case {
        std::u16string stored, readBack;
    };
    const Case cases[] = {
        {u"German.lang.txt", u"German.lang.txt"},
        {u"../German.lang.txt", u""},
        {u"/etc/passwd", u""},
        {u"..", u""},
        {u"line\nbreak.lang.txt", u""},  // stored as empty
    };
    for (const Case& c : cases) {
        StoreLanguageChoice(settings_, c.stored);
        EXPECT_EQ(StoredLanguageChoice(IniStore(settings_)), c.readBack);
    }
}

TEST_F(LanguageChoiceTest, AFolderThatCannotBeWrittenFails) {
    EXPECT_THROW(StoreLanguageChoice(folder_ / "missing/settings.ini", u"German.lang.txt"),
                 Failure);
}

}  // namespace
}  // namespace pelmark
