// The Languages folder we ship: every file is valid UTF-8 and translates exactly the texts
// of the key catalogue, and the mapping table leads the interface languages we translate
// to their files.
#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "localisation/key_catalogue.h"
#include "localisation/language.h"
#include "platform/failure.h"
#include "platform/text_lines.h"
#include "platform/utf.h"
#include "support/test_folder.h"

namespace pelmark {
namespace {

const std::string kFolder = PELMARK_SHIPPED_LANGUAGES;

std::vector<std::string> ShippedFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kFolder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".lang.txt")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ShippedLanguages, EveryFileTranslatesEveryCatalogueKeyAndNothingElse) {
    std::set<std::u16string> catalogue;
    for (const char16_t* key : kKeyCatalogue)
        EXPECT_TRUE(catalogue.insert(key).second) << "listed twice: " << Utf16ToUtf8(key);

    const std::vector<std::string> files = ShippedFiles();
    ASSERT_GE(files.size(), 7u);
    for (const std::string& name : files) {
        std::vector<std::u16string> lines;
        try {
            lines = ReadUtf8Lines(kFolder + "/" + name);
        } catch (const Failure& failure) {
            ADD_FAILURE() << name << ": " << failure.what();
            continue;
        }
        // A line whose key no window asks for is a misspelt key.
        for (const std::u16string& line : lines) {
            const auto close = line.find(u'}');
            const bool known = line.starts_with(u'{') && close != std::u16string::npos &&
                               catalogue.count(line.substr(1, close - 1));
            EXPECT_TRUE(known) << name << ": stray line \"" << Utf16ToUtf8(line) << "\"";
        }
        for (const std::u16string& key : catalogue) {
            const bool present = std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
                return line.starts_with(u"{" + key + u"}");
            });
            const std::u16string text = LookupText(key, lines);
            EXPECT_TRUE(present && !text.empty() && text.find_first_not_of(u' ') != text.npos)
                << name << ": no translation of \"" << Utf16ToUtf8(key) << "\"";
            EXPECT_EQ(text.find(u"%s") != text.npos, key.find(u"%s") != key.npos)
                << name << ": \"" << Utf16ToUtf8(key) << "\" -> \"" << Utf16ToUtf8(text) << "\"";
        }
    }
}

TEST(ShippedLanguages, FilesAreNamedAsTheLanguageWindowSpellsLanguages) {
    const std::set<std::string> flagged = {"English",
                                           "German",
                                           "French",
                                           "Turkish",
                                           "Albanian",
                                           "Arabic",
                                           "Bulgarian",
                                           "ChineseSimplified",
                                           "ChineseTraditional",
                                           "Czech",
                                           "Dutch",
                                           "Finnish",
                                           "Greek",
                                           "Hebrew",
                                           "Hungarian",
                                           "Italian",
                                           "Japanese",
                                           "Korean",
                                           "Persian",
                                           "Polish",
                                           "PortugueseBrazil",
                                           "PortuguesePortugal",
                                           "Romanian",
                                           "Russian",
                                           "Slovenian",
                                           "Spanish",
                                           "Swedish",
                                           "Ukrainian",
                                           "Vietnamese",
                                           "Slovak",
                                           "Abkhazian"};
    for (const std::string& name : ShippedFiles())
        EXPECT_TRUE(flagged.count(name.substr(0, name.find(".lang.txt")))) << name;
}

TEST(ShippedLanguages, TheMappingTableLeadsEachTranslatedLanguageToItsFile) {
    std::vector<std::u16string> lines = ReadLinesByMark(kFolder + "/LanguageCodes.csv", 1252);
    std::map<std::string, std::string> mapping;
    for (const std::u16string& line : lines) {
        const auto comma = line.find(u',');
        ASSERT_NE(comma, line.npos) << Utf16ToUtf8(line);
        const std::string id = Utf16ToUtf8(line.substr(0, comma));
        const std::string file = Utf16ToUtf8(line.substr(comma + 1));
        EXPECT_TRUE(mapping.emplace(id, file).second) << "id listed twice: " << id;
        EXPECT_TRUE(std::filesystem::is_regular_file(kFolder + "/" + file)) << file;
    }
    const std::pair<const char*, const char*> kRequired[] = {
        {"1031", "German.lang.txt"},           {"1036", "French.lang.txt"},
        {"3082", "Spanish.lang.txt"},          {"1034", "Spanish.lang.txt"},
        {"1055", "Turkish.lang.txt"},          {"1040", "Italian.lang.txt"},
        {"1046", "PortugueseBrazil.lang.txt"}, {"1045", "Polish.lang.txt"},
    };
    for (const auto& [id, file] : kRequired) EXPECT_EQ(mapping[id], file) << id;
}

// Every locale ICU knows for a language we translate reaches that language's file: by the
// Windows language id ICU gives it, and through the whole automatic choice when the
// locale is the user's interface language. The table's ids must also belong to their
// file's language (the low ten bits of a language id name the language).
TEST(ShippedLanguages, EveryLocaleOfATranslatedLanguageFindsItsFile) {
    struct Language {
        const char* code;
        int primaryId;
        const char16_t* name;
    };
    const Language kTranslated[] = {
        {"de", 0x07, u"German"},  {"fr", 0x0C, u"French"},           {"es", 0x0A, u"Spanish"},
        {"it", 0x10, u"Italian"}, {"pt", 0x16, u"PortugueseBrazil"}, {"pl", 0x15, u"Polish"},
        {"tr", 0x1F, u"Turkish"},
    };
    std::map<int, std::u16string> table;  // the first line for an id counts, as in loading
    for (const std::u16string& line : ReadLinesByMark(kFolder + "/LanguageCodes.csv", 1252)) {
        const auto comma = line.find(u',');
        if (comma == line.npos) continue;
        table.emplace(std::stoi(Utf16ToUtf8(line.substr(0, comma))), line.substr(comma + 1));
    }
    for (const auto& [id, file] : table) {
        const auto* language = std::find_if(
            std::begin(kTranslated), std::end(kTranslated),
            [&](const Language& l) { return file == std::u16string(l.name) + u".lang.txt"; });
        ASSERT_NE(language, std::end(kTranslated)) << Utf16ToUtf8(file);
        EXPECT_EQ(id & 0x3FF, language->primaryId) << id << " " << Utf16ToUtf8(file);
    }

    const std::string programFolder = std::filesystem::path(kFolder).parent_path().string();
    testing::ScopedEnv all("LC_ALL", nullptr);
    testing::ScopedEnv messages("LC_MESSAGES", nullptr);
    testing::ScopedEnv lang("LANG", nullptr);
    int locales = 0;
    for (int32_t i = 0, n = uloc_countAvailable(); i < n; ++i) {
        const char* locale = uloc_getAvailable(i);
        char code[ULOC_LANG_CAPACITY] = {};
        UErrorCode status = U_ZERO_ERROR;
        uloc_getLanguage(locale, code, sizeof code, &status);
        const auto* language =
            std::find_if(std::begin(kTranslated), std::end(kTranslated),
                         [&](const Language& l) { return std::string(code) == l.code; });
        if (language == std::end(kTranslated)) continue;
        ++locales;
        SCOPED_TRACE(locale);
        const std::u16string file = std::u16string(language->name) + u".lang.txt";
        if (const int id = static_cast<int>(uloc_getLCID(locale) & 0xFFFF); id != 0) {
            EXPECT_EQ(table[id], file) << id;
        }
        testing::ScopedEnv interfaceLanguage("LANGUAGE", locale);
        LoadInterfaceLanguage(u"", programFolder);
        EXPECT_EQ(CurrentLanguageName, language->name);
    }
    EXPECT_GT(locales, 7);                       // ICU answered at all
    LoadInterfaceLanguage(u"", "/nonexistent");  // English again for the tests that follow
}

}  // namespace
}  // namespace pelmark
