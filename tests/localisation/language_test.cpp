// Choosing, reading and looking up a language file.
#include "localisation/language.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/failure.h"
#include "platform/text_lines.h"
#include "platform/utf.h"
#include "support/test_folder.h"

namespace pelmark {
namespace {

using testing::ScopedEnv;
using testing::TestFolder;

/// A program folder with a Languages folder in it; the interface language is German.
class LanguageTest : public ::testing::Test {
protected:
    LanguageTest() : language_("LANGUAGE", "de_DE") {}

    void WriteLanguage(const std::string& name, const std::string& bytes) {
        program_.Write("Languages/" + name, bytes);
    }
    void Load(std::u16string_view fileName = u"") {
        LoadInterfaceLanguage(fileName, program_.path());
    }
    std::u16string LanguagesPath() const { return Utf8ToUtf16Lossy(program_ / "Languages"); }

    TestFolder program_;
    ScopedEnv language_;
};

TEST_F(LanguageTest, TheMappingTableChoosesTheFile) {
    const struct {
        const char* name;
        std::string table;
        std::vector<std::string> files;
        const char* loaded;  ///< file name, or "" for none
        const char16_t* languageName;
        const char* locale = "C.UTF-8";  ///< LC_ALL: its character set is the ANSI code page
    } kCases[] = {
        {"spaces around the fields, file in another case",
         " 1031 ,\tGerman.lang.txt \r\n",
         {"german.lang.txt"},
         "german.lang.txt",
         u"german"},
        {"upper-case file: no language name",
         "1031,German.lang.txt",
         {"GERMAN.LANG.TXT"},
         "GERMAN.LANG.TXT",
         u""},
        {"first matching line decides, even for a missing file",
         "1031,Absent.lang.txt\n1031,German.lang.txt\n",
         {"German.lang.txt"},
         "",
         u""},
        {"other languages' lines are passed over",
         "1036,French.lang.txt\n1031,German.lang.txt",
         {"French.lang.txt", "German.lang.txt"},
         "German.lang.txt",
         u"German"},
        {"semicolon is no separator", "1031;German.lang.txt", {"German.lang.txt"}, "", u""},
        {"identifier compared as text",
         "01031,German.lang.txt\n+1031,German.lang.txt",
         {"German.lang.txt"},
         "",
         u""},
        {"further commas belong to the file name",
         "1031,German,old.lang.txt",
         {"German,old.lang.txt"},
         "German,old.lang.txt",
         u"German,old"},
        {"only A to Z ignore case", "1031,ÉCOLE.lang.txt", {"école.lang.txt"}, "", u""},
        {"UTF-16 table with its mark",
         std::string("\xFF\xFE"
                     "1\0"
                     "0\0"
                     "3\0"
                     "1\0"
                     ",\0"
                     "D\0"
                     ".\0"
                     "l\0"
                     "a\0"
                     "n\0"
                     "g\0"
                     ".\0"
                     "t\0"
                     "x\0"
                     "t\0",
                     32),
         {"D.lang.txt"},
         "D.lang.txt",
         u"D"},
        {"table without a mark is ANSI: Windows-1252 in a Latin-1 locale",
         "1031,Fran\xE7"
         "ais.lang.txt",
         {"Français.lang.txt"},
         "Français.lang.txt",
         u"Français",
         "de_DE.ISO-8859-1"},
        {"table without a mark is ANSI: UTF-8 in the C locale",
         "1031,Fran\xC3\xA7"
         "ais.lang.txt",
         {"Français.lang.txt"},
         "Français.lang.txt",
         u"Français",
         "C"},
        {"table without a mark is ANSI: UTF-8 in a UTF-8 locale",
         "1031,Fran\xC3\xA7"
         "ais.lang.txt",
         {"Français.lang.txt"},
         "Français.lang.txt",
         u"Français"},
        {"UTF-8 table with its mark",
         "\xEF\xBB\xBF"
         "1031,Fran\xC3\xA7"
         "ais.lang.txt",
         {"Français.lang.txt"},
         "Français.lang.txt",
         u"Français"},
        {"invalid UTF-8 after a UTF-8 mark reads as no lines",
         "\xEF\xBB\xBF"
         "1031,German.lang.txt\n\xFF",
         {"German.lang.txt"},
         "",
         u""},
    };
    for (const auto& c : kCases) {
        ScopedEnv locale("LC_ALL", c.locale);
        TestFolder program;
        program.Write("Languages/LanguageCodes.csv", c.table);
        for (const std::string& file : c.files)
            program.Write("Languages/" + file, "{Send}Senden\n");
        CurrentLanguageName = CurrentLanguageFile = u"stale";
        LoadInterfaceLanguage(u"", program.path());
        const bool loaded = *c.loaded;
        EXPECT_EQ(CurrentLanguageFile,
                  loaded ? Utf8ToUtf16Lossy(program / "Languages/" + c.loaded) : u"")
            << c.name;
        EXPECT_EQ(CurrentLanguageName, c.languageName) << c.name;
        EXPECT_EQ(Translate(u"Send"), loaded ? u"Senden" : u"Send") << c.name;
    }
}

TEST_F(LanguageTest, WithoutTheFolderOrTheTableTheInterfaceStaysEnglish) {
    Load();
    EXPECT_EQ(LanguagesFolder, LanguagesPath());
    EXPECT_TRUE(LanguageFiles.empty());
    EXPECT_EQ(CurrentLanguageFile, u"");
    EXPECT_EQ(Translate(u"Send"), u"Send");

    // Files but no table: listed for the Language window, none loaded.
    WriteLanguage("German.lang.txt", "{Send}Senden\n");
    Load();
    EXPECT_EQ(LanguageFiles, std::vector<std::u16string>{u"German.lang.txt"});
    EXPECT_EQ(CurrentLanguageFile, u"");
    EXPECT_EQ(Translate(u"Send"), u"Send");
}

TEST_F(LanguageTest, LanguageFilesAreTheFilesEndingInLangTxt) {
    for (const char* name : {"German.lang.txt", "POLISH.LANG.TXT", ".hidden.lang.txt", "Xlang.txt",
                             "notes.txt", "German.lang.txt.bak", "lang.txt"})
        WriteLanguage(name, "");
    std::filesystem::create_directories(program_ / "Languages/Folder.lang.txt");
    Load();
    std::vector<std::u16string> found = LanguageFiles;
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::u16string>{u".hidden.lang.txt", u"German.lang.txt",
                                                  u"POLISH.LANG.TXT", u"Xlang.txt", u"lang.txt"}));
}

TEST_F(LanguageTest, AnExplicitNameBypassesTheTableAndBlankMeansAutomatic) {
    WriteLanguage("LanguageCodes.csv", "1031,German.lang.txt\n");
    WriteLanguage("German.lang.txt", "{Send}Senden\n");
    WriteLanguage("Polish.lang.txt", "{Send}Wyślij\n");
    Load(u"Polish.lang.txt");
    EXPECT_EQ(CurrentLanguageName, u"Polish");
    EXPECT_EQ(Translate(u"Send"), u"Wyślij");
    Load(u" \t");
    EXPECT_EQ(CurrentLanguageName, u"German");
    Load(u"Absent.lang.txt");
    EXPECT_EQ(CurrentLanguageFile, u"");
    EXPECT_EQ(Translate(u"Send"), u"Send");
}

TEST_F(LanguageTest, AnInvalidLanguageFileFailsAfterNamingItAndTranslatesNothing) {
    const struct {
        const char* name;
        std::string bytes;
    } kCases[] = {
        {"one invalid byte", "{Send}Senden\n{OK}\xFF\n"},
        {"saved as UTF-16", std::string("\xFF\xFE{\0S\0}\0", 8)},
    };
    for (const auto& c : kCases) {
        TestFolder program;
        program.Write("Languages/LanguageCodes.csv", "1031,German.lang.txt");
        program.Write("Languages/German.lang.txt", c.bytes);
        try {
            LoadInterfaceLanguage(u"", program.path());
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.Message(), kUtf8NoMappingText) << c.name;
        }
        EXPECT_EQ(CurrentLanguageName, u"German") << c.name;
        EXPECT_FALSE(CurrentLanguageFile.empty()) << c.name;
        EXPECT_TRUE(TranslationLines.empty()) << c.name;
        EXPECT_EQ(Translate(u"Send"), u"Send") << c.name;
    }
}

TEST_F(LanguageTest, TheFileIsReadAsUtf8LinesUpToAZeroCharacter) {
    WriteLanguage("LanguageCodes.csv", "1031,German.lang.txt");
    WriteLanguage(
        "German.lang.txt",
        std::string("\xEF\xBB\xBF{Yes}Ja\r{No}Nein\r\n{OK}Gut\n\n{Send}\0{Copy}Kopieren", 50));
    Load();
    EXPECT_EQ(TranslationLines,
              (std::vector<std::u16string>{u"{Yes}Ja", u"{No}Nein", u"{OK}Gut", u"", u"{Send}"}));
    EXPECT_EQ(Translate(u"No"), u"Nein");
    EXPECT_EQ(Translate(u"Copy"), u"Copy");
}

TEST(Lookup, TranslationLinesFollowTheirRules) {
    const std::vector<std::u16string> lines = {
        u"{OK} Fine ",   u"{Empty}",    u"{ok}lower case key", u"{Send}first",
        u"{Send}second", u"{Brace}a}b", u"  {Indented}never",  u"{About %s}Über %s",
    };
    const struct {
        const char16_t* key;
        const char16_t* lookup;     ///< LookupText
        const char16_t* translate;  ///< Translate with these lines loaded
    } kCases[] = {
        {u"OK", u" Fine ", u" Fine "},            // spaces belong to the translation
        {u"Empty", u"", u"Empty"},                // empty: English for Translate only
        {u"Send", u"first", u"first"},            // the first line counts
        {u"Brace", u"a}b", u"a}b"},               // everything after the first '}'
        {u"Indented", u"Indented", u"Indented"},  // the line must begin with the key
        {u"Missing", u"Missing", u"Missing"},
        {u"About %s", u"Über %s", u"Über %s"},
    };
    CurrentLanguageFile = u"/somewhere/Languages/Test.lang.txt";
    TranslationLines = lines;
    for (const auto& c : kCases) {
        EXPECT_EQ(LookupText(c.key, lines), c.lookup) << Utf16ToUtf8(c.key);
        EXPECT_EQ(Translate(c.key), c.translate) << Utf16ToUtf8(c.key);
    }
    EXPECT_EQ(LookupText(u"INFO:Translated By", {u"{INFO:Translated By}"}), u"");
    EXPECT_EQ(LookupText(u"Yes", {}), u"Yes");

    // Without a language file Translate does not look at the lines.
    CurrentLanguageFile.clear();
    EXPECT_EQ(Translate(u"OK"), u"OK");
}

}  // namespace
}  // namespace pelmark
