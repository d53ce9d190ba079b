#include "localisation/language_choice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "identity/data_folder.h"
#include "identity/ini_store.h"
#include "platform/ascii.h"
#include "platform/failure.h"
#include "platform/file_access.h"
#include "platform/file_write.h"
#include "platform/utf.h"

namespace pelmark {
namespace {

std::string_view TrimBytes(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

bool SameAsciiName(std::string_view a, std::string_view b) { return EqualIgnoringAsciiCase(a, b); }

/// The file's lines without their breaks (CR LF, CR or LF); a missing file has none.
/// A device in its place is refused and a pipe never waited for (InputFile).
std::vector<std::string> ReadLines(const std::string& path) {
    std::string bytes;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) {
        InputFile in(path);
        char buffer[65536];
        while (const std::size_t n = in.Read(buffer, sizeof buffer)) bytes.append(buffer, n);
    }
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(line));
            line.clear();
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

bool IsSectionHeader(std::string_view line, std::string_view name) {
    line = TrimBytes(line);
    return line.size() >= 2 && line.front() == '[' && line.back() == ']' &&
           SameAsciiName(TrimBytes(line.substr(1, line.size() - 2)), name);
}

bool IsAnySectionHeader(std::string_view line) {
    line = TrimBytes(line);
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

bool IsKeyLine(std::string_view line, std::string_view key) {
    line = TrimBytes(line);
    if (line.empty() || line.front() == ';') return false;
    const auto equals = line.find('=');
    return equals != std::string_view::npos &&
           SameAsciiName(TrimBytes(line.substr(0, equals)), key);
}

}  // namespace

void StoreLanguageChoice(const std::string& settingsPath, std::u16string_view fileName) {
    std::string value = Utf16ToUtf8(fileName);
    if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) value.clear();
    const std::string section = Utf16ToUtf8(kLanguageSection);
    const std::string key = Utf16ToUtf8(kLanguageFileKey);
    const std::string entry = key + "=" + value;

    std::vector<std::string> lines = ReadLines(settingsPath);
    std::size_t header = 0;
    while (header < lines.size() && !IsSectionHeader(lines[header], section)) ++header;
    if (header == lines.size()) {
        lines.push_back("[" + section + "]");
        lines.push_back(entry);
    } else {
        std::size_t i = header + 1;
        while (i < lines.size() && !IsAnySectionHeader(lines[i]) && !IsKeyLine(lines[i], key)) ++i;
        if (i < lines.size() && IsKeyLine(lines[i], key))
            lines[i] = entry;
        else
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(header) + 1, entry);
    }
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";

    // A file of its own beside the settings (two copies of the program never share it),
    // renamed over them once it is complete.
    const FileReplacement replaced =
        ReplaceFile(settingsPath, settingsPath + ".new-XXXXXX", text, 0644);
    if (replaced.failed == FileReplacement::Step::Write) throw Failure(u"Stream write error");
    if (!replaced.Ok()) throw Failure(CannotCreateMessage(settingsPath, replaced.error));
}

std::u16string StoredLanguageChoice(const IniStore& settings) {
    std::u16string name = settings.ReadString(kLanguageSection, kLanguageFileKey, u"");
    if (name.find(u'/') != std::u16string::npos || name == u"." || name == u"..") return {};
    return name;
}

std::string SettingsFilePath() {
    if (SettingsStore) return SettingsStore->Path();
    return Utf16ToUtf8(DataFolder) + "settings.ini";
}

void StoreLanguageChoice(std::u16string_view fileName) {
    StoreLanguageChoice(SettingsFilePath(), fileName);
}

}  // namespace pelmark
