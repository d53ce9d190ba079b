/*
 * Produces two texts about the machine: a keyed identifier derived from its machine-id file and a
 * one-line description of the operating system. Each has a reader that supplies the system's own
 * values and a From variant that does the work on what it is given. Unreadable sources yield an
 * empty identifier or fallback wording, not an exception.
 */
#include "services/system_identity.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/utsname.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/utf.h"

namespace pelmark::services {
namespace {

// Fixed key of this application: the identifier it sends is useless for linking the
// machine to other programs' identifiers.
// The key comes from the build setting PELMARK_MACHINE_ID_KEY.
constexpr char kMachineIdKey[] = PELMARK_MACHINE_ID_KEY;

std::string PrettyName() {
    // The second path is read when the first is missing or holds no non-empty PRETTY_NAME.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        std::string line;
        while (std::getline(file, line)) {
            if (!line.starts_with("PRETTY_NAME=")) continue;
            std::string value = line.substr(12);
            // The size test keeps a lone quote from counting as both ends of a pair.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front()) {
                value = value.substr(1, value.size() - 2);
            }
            if (!value.empty()) return value;
        }
    }
    return {};
}

// The leading decimal number of `text` from `at` on, advancing `at` past it and one dot.
unsigned long NextNumber(const std::string& text, size_t& at) {
    // Without a digit at the position the result is 0 and only a dot is skipped.
    unsigned long number = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        number = number * 10 + static_cast<unsigned long>(text[at] - '0');
        ++at;
    }
    if (at < text.size() && text[at] == '.') ++at;
    return number;
}

}  // namespace

std::u16string ReadMachineId() { return ReadMachineIdFrom("/etc/machine-id"); }

std::u16string ReadMachineIdFrom(const std::filesystem::path& machineIdFile) {
    std::ifstream file(machineIdFile);
    std::string id;
    if (!file || !std::getline(file, id)) return {};
    while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back()))) id.pop_back();
    // Hashing an empty id would give every such machine the same identifier.
    if (id.empty()) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The key length leaves out the literal's terminating NUL.
    if (!HMAC(EVP_sha256(), kMachineIdKey, sizeof kMachineIdKey - 1,
              reinterpret_cast<const unsigned char*>(id.data()), id.size(), digest, &length) ||
        length < 16) {
        return {};
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::u16string guid;
    // Only the first 16 of the 32 digest bytes are used; hyphens before bytes 4, 6, 8 and 10 give
    // groups of 8-4-4-4-12 digits.
    for (unsigned int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) guid.push_back(u'-');
        guid.push_back(static_cast<char16_t>(hex[digest[i] >> 4]));
        guid.push_back(static_cast<char16_t>(hex[digest[i] & 0x0F]));
    }
    return guid;
}

std::u16string OsVersionText() {
    utsname names{};
    std::string release;
    std::string machine;
    // If uname fails, release stays empty and the version reads 0.0, Build 0.
    if (uname(&names) == 0) {
        release = names.release;
        machine = names.machine;
    }
    std::string pretty = PrettyName();
    if (pretty.empty()) pretty = "Linux";
    return OsVersionTextFrom(pretty, release, machine == "x86_64");
}

std::u16string OsVersionTextFrom(const std::string& prettyName, const std::string& release,
                                 bool x86_64) {
    // The three calls share this position: "6.8.0-45" gives 6, 8 and 0, and the rest from the
    // hyphen on is ignored.
    size_t at = 0;
    const unsigned long major = NextNumber(release, at);
    const unsigned long minor = NextNumber(release, at);
    const unsigned long build = NextNumber(release, at);
    std::ostringstream text;
    text << prettyName << " (Version " << major << '.' << minor << ", Build " << build << ", "
         << (x86_64 ? "64-bit Edition" : "32-bit Edition") << ')';
    return Utf8ToUtf16Lossy(text.str());
}

}  // namespace pelmark::services
