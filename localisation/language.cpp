#include "localisation/language.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "platform/ansi_code_page.h"
#include "platform/ascii.h"
#include "platform/failure.h"
#include "platform/locale_equality.h"
#include "platform/program_path.h"
#include "platform/text_lines.h"
#include "platform/utf.h"

namespace pelmark {

std::u16string LanguagesFolder;
std::vector<std::u16string> LanguageFiles;
std::u16string CurrentLanguageName;
std::u16string CurrentLanguageFile;
std::vector<std::u16string> TranslationLines;

namespace {

constexpr char16_t kMappingTable[] = u"LanguageCodes.csv";
constexpr std::u16string_view kLanguageSuffix = u".lang.txt";

/// Leading and trailing spaces and control characters removed.
std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && text.front() <= u' ') text.remove_prefix(1);
    while (!text.empty() && text.back() <= u' ') text.remove_suffix(1);
    return text;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

/// The user's collation at start-up: the prefix test of the lookup uses it.
const LocaleEquality& Collation() {
    static const LocaleEquality equality;
    return equality;
}

/// Field 2 of the first mapping line whose field 1 is `languageId`; empty when none
/// matches or the table cannot be read.
std::u16string MappedFileName(const std::string& tablePath, const std::u16string& languageId) {
    std::vector<std::u16string> lines;
    try {
        lines = ReadLinesByMark(tablePath, SystemAnsiCodePage());
    } catch (const Failure&) {
        return {};
    }
    for (const std::u16string& line : lines) {
        const auto comma = line.find(u',');
        if (comma == std::u16string::npos) continue;
        if (Trim(std::u16string_view(line).substr(0, comma)) == languageId)
            return std::u16string(Trim(std::u16string_view(line).substr(comma + 1)));
    }
    return {};
}

std::u16string Decimal(int value) { return Utf8ToUtf16Lossy(std::to_string(value)); }

/// The lookup shared by Translate and LookupText: the remainder after the first '}' of
/// the first line that begins with "{key}", or nothing when no line does.
const std::u16string* FirstLineFor(std::u16string_view key,
                                   const std::vector<std::u16string>& lines) {
    std::u16string wanted;
    wanted.reserve(key.size() + 2);
    wanted += u'{';
    wanted += key;
    wanted += u'}';
    const LocaleEquality& collation = Collation();
    for (const std::u16string& line : lines) {
        if (line.size() < wanted.size()) continue;
        if (collation.Equal(std::u16string_view(line).substr(0, wanted.size()), wanted))
            return &line;
    }
    return nullptr;
}

std::u16string AfterFirstBrace(const std::u16string& line) {
    const auto brace = line.find(u'}');
    return brace == std::u16string::npos ? std::u16string() : line.substr(brace + 1);
}

}  // namespace

void FindLanguageFiles(const std::u16string& folder) {
    const std::string path = Utf16ToUtf8(folder);
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return;
    constexpr std::u16string_view pattern = u"lang.txt";
    while (const dirent* entry = ::readdir(dir)) {
        const std::u16string name = Utf8ToUtf16Lossy(entry->d_name);
        if (name.size() < pattern.size() ||
            !EqualIgnoringAsciiCase<char16_t>(
                std::u16string_view(name).substr(name.size() - pattern.size()), pattern))
            continue;
        if (IsFolder(path + "/" + entry->d_name)) continue;
        LanguageFiles.push_back(name);
    }
    ::closedir(dir);
}

void LoadInterfaceLanguage(std::u16string_view fileName, const std::string& programFolder) {
    LanguagesFolder = Utf8ToUtf16Lossy(ResourceFolderOf(programFolder) + "Languages");
    LanguageFiles.clear();
    CurrentLanguageName.clear();
    CurrentLanguageFile.clear();
    TranslationLines.clear();
    const std::string languages = Utf16ToUtf8(LanguagesFolder);
    if (!IsFolder(languages)) return;
    FindLanguageFiles(LanguagesFolder);

    std::u16string chosen(fileName);
    const std::string tablePath = languages + "/" + Utf16ToUtf8(kMappingTable);
    if (Trim(fileName).empty() && IsFile(tablePath)) {
        const std::u16string mapped = MappedFileName(tablePath, Decimal(UserInterfaceLanguageId()));
        for (const std::u16string& name : LanguageFiles) {
            if (EqualIgnoringAsciiCase<char16_t>(name, mapped)) {
                chosen = name;
                break;
            }
        }
    }
    const std::u16string file = LanguagesFolder + u"/" + chosen;
    if (chosen.empty() || !IsFile(Utf16ToUtf8(file))) return;
    const auto suffix = chosen.find(kLanguageSuffix);
    CurrentLanguageName = suffix == std::u16string::npos ? u"" : chosen.substr(0, suffix);
    CurrentLanguageFile = file;
    TranslationLines = ReadUtf8Lines(Utf16ToUtf8(file));
}

void LoadInterfaceLanguage(std::u16string_view fileName) {
    LoadInterfaceLanguage(fileName, FolderOf(RunningProgramPath()));
}

std::u16string Translate(std::u16string_view text) {
    if (CurrentLanguageFile.empty()) return std::u16string(text);
    const std::u16string* line = FirstLineFor(text, TranslationLines);
    if (!line) return std::u16string(text);
    std::u16string translation = AfterFirstBrace(*line);
    return translation.empty() ? std::u16string(text) : translation;
}

std::u16string LookupText(std::u16string_view key, const std::vector<std::u16string>& lines) {
    const std::u16string* line = FirstLineFor(key, lines);
    return line ? AfterFirstBrace(*line) : std::u16string(key);
}

}  // namespace pelmark
