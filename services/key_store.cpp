#include "services/key_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/failure.h"
#include "platform/file_write.h"
#include "platform/utf.h"

namespace pelmark::services {
namespace {

// File layout of a value: a header line, the type, the byte count, then the UTF-8 bytes.
// A count that does not match what follows marks a damaged file.
constexpr std::string_view kValueHeader = "PELMARK-VALUE 1\n";
constexpr std::string_view kStringType = "REG_SZ\n";
// A value file larger than this is not read at all, so a stray huge file costs no memory.
// The program's own values stay far below it: the longest, a scrambled download address
// taken from a reply of at most 1 MiB, is under 2 MiB.
constexpr std::uintmax_t kMaxValueFileBytes = 8u << 20;

// A name as one safe path segment: bytes outside [A-Za-z0-9_-] become %XX, and "." is
// escaped too so no segment is "." or ".." or a hidden temporary.
std::string SegmentOf(std::u16string_view name) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string segment;
    for (const unsigned char byte : Utf16ToUtf8(name)) {
        const bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '_' || byte == '-';
        if (kept) {
            segment.push_back(static_cast<char>(byte));
        } else {
            segment.push_back('%');
            segment.push_back(hex[byte >> 4]);
            segment.push_back(hex[byte & 0x0F]);
        }
    }
    return segment.empty() ? std::string("%") : segment;
}

std::u16string SystemMessage(int error) { return Utf8ToUtf16Lossy(std::strerror(error)); }

[[noreturn]] void FailOn(const std::filesystem::path& path, int error) {
    throw Failure(u"Cannot write the stored value \"" + Utf8ToUtf16Lossy(path.string()) + u"\". " +
                  SystemMessage(error));
}

}  // namespace

std::filesystem::path DefaultKeyStoreRoot() {
    // A relative XDG_STATE_HOME is ignored, as the base directory rules ask.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
        return std::filesystem::path(state) / "pelmark";
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::filesystem::path(home) / ".local" / "state" / "pelmark";
    }
    return {};
}

KeyStore KeyStore::OpenOrCreate(const std::filesystem::path& root, std::u16string_view keyPath) {
    // Without a root the key would land in the working folder.
    if (root.empty()) {
        throw Failure(u"Cannot open the stored key \"" + std::u16string(keyPath) +
                      u"\". No folder for the program's state");
    }
    std::filesystem::path folder = root;
    size_t start = 0;
    while (start <= keyPath.size()) {
        size_t end = keyPath.find(u'\\', start);
        if (end == std::u16string_view::npos) end = keyPath.size();
        if (end > start) folder /= SegmentOf(keyPath.substr(start, end - start));
        start = end + 1;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder)) {
        throw Failure(u"Cannot open the stored key \"" + std::u16string(keyPath) + u"\". " +
                      Utf8ToUtf16Lossy(error ? error.message() : std::string("Not a folder")));
    }
    return KeyStore(folder);
}

KeyStore KeyStore::Subkey(std::u16string_view name) const {
    return KeyStore(folder_ / SegmentOf(name));
}

std::filesystem::path KeyStore::ValuePath(std::u16string_view name) const {
    return folder_ / (SegmentOf(name) + ".value");
}

std::optional<std::u16string> KeyStore::ReadString(std::u16string_view name) const {
    std::string content;
    try {
        const std::filesystem::path path = ValuePath(name);
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
        std::ifstream file(path, std::ios::binary | std::ios::ate);
        if (!file) return std::nullopt;
        // The size of the file opened, not of whatever the name means by now.
        const std::streamoff size = file.tellg();
        if (size < 0 || static_cast<std::uintmax_t>(size) > kMaxValueFileBytes || !file.seekg(0))
            return std::nullopt;
        // Room for one byte more than the size shows a file that grew meanwhile.
        content.resize(static_cast<size_t>(size) + 1);
        file.read(content.data(), static_cast<std::streamsize>(content.size()));
        if (file.bad() || file.gcount() > size) return std::nullopt;
        content.resize(static_cast<size_t>(file.gcount()));
    } catch (const std::exception&) {
        return std::nullopt;  // unreadable reads as missing
    }
    std::string_view rest(content);
    if (!rest.starts_with(kValueHeader)) return std::nullopt;
    rest.remove_prefix(kValueHeader.size());
    if (!rest.starts_with(kStringType)) return std::nullopt;
    rest.remove_prefix(kStringType.size());
    const size_t newline = rest.find('\n');
    if (newline == std::string_view::npos || newline == 0 || newline > 12) return std::nullopt;
    size_t count = 0;
    for (const char digit : rest.substr(0, newline)) {
        if (digit < '0' || digit > '9') return std::nullopt;
        count = count * 10 + static_cast<size_t>(digit - '0');
    }
    rest.remove_prefix(newline + 1);
    if (rest.size() != count) return std::nullopt;
    std::u16string value;
    AppendWtf8AsUtf16(value, rest);
    return value;
}

void KeyStore::WriteString(std::u16string_view name, std::u16string_view value) const {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error) FailOn(folder_, error.value());

    std::string content(kValueHeader);
    content += kStringType;
    std::string bytes;
    AppendUtf16AsWtf8(bytes, value);
    content += std::to_string(bytes.size());
    content.push_back('\n');
    content += bytes;

    const std::filesystem::path target = ValuePath(name);
    const FileReplacement replaced =
        ReplaceFile(target.string(), (folder_ / ".tmp-XXXXXX").string(), content, 0600);
    if (!replaced.Ok()) FailOn(target, replaced.error);
}

}  // namespace pelmark::services
