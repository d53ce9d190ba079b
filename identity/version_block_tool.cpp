// pelmark-version-block: writes the program's version block for the build.
//   pelmark-version-block OUTPUT FILEVERSION PRODUCTVERSION LANG CODEPAGE NAME=VALUE...
// FILEVERSION and PRODUCTVERSION are "a.b.c.d"; LANG and CODEPAGE four hexadecimal digits.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "identity/version_block.h"
#include "platform/utf.h"

namespace {

bool ParseVersion(const std::string& text, std::array<std::uint16_t, 4>& out) {
    unsigned parts[4];
    char rest;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3],
                    &rest) != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        if (parts[i] > 0xFFFF) return false;
        out[i] = static_cast<std::uint16_t>(parts[i]);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::cerr << "usage: pelmark-version-block OUTPUT FILEVERSION PRODUCTVERSION LANG "
                     "CODEPAGE NAME=VALUE...\n";
        return 2;
    }
    pelmark::VersionBlockContents contents;
    std::array<std::uint16_t, 4> fileVersion{};
    if (!ParseVersion(argv[2], fileVersion) || !ParseVersion(argv[3], contents.productVersion)) {
        std::cerr << "pelmark-version-block: a version is not of the form a.b.c.d\n";
        return 2;
    }
    contents.fileVersion = fileVersion;
    const auto language = static_cast<std::uint16_t>(std::strtoul(argv[4], nullptr, 16));
    const auto codePage = static_cast<std::uint16_t>(std::strtoul(argv[5], nullptr, 16));
    contents.translations.push_back({language, codePage});
    char code[16];
    std::snprintf(code, sizeof code, "%.4X%.4X", language, codePage);
    auto& table = contents.stringTables.emplace_back();
    table.code = pelmark::Utf8ToUtf16Lossy(code);
    for (int i = 6; i < argc; ++i) {
        const std::string pair = argv[i];
        const auto equals = pair.find('=');
        if (equals == std::string::npos) {
            std::cerr << "pelmark-version-block: expected NAME=VALUE, got " << pair << "\n";
            return 2;
        }
        table.strings.push_back({pelmark::Utf8ToUtf16Lossy(pair.substr(0, equals)),
                                 pelmark::Utf8ToUtf16Lossy(pair.substr(equals + 1))});
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    const std::string block = pelmark::BuildVersionBlock(contents);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    return out ? 0 : 1;
}
