// The Languages folder we ship: every file is valid UTF-8 and translates exactly the texts
// of the key catalogue, and the mapping table leads the interface languages we translate
// to their files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "localisation/key_catalogue.h"
#include "localisation/language.h"
#include "platform/failure.h"
#include "platform/text_lines.h"
#include "platform/utf.h"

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

}  // namespace
}  // namespace pelmark
