#include "identity/identity.h"

#include <cstdio>

#include "identity/elf_section.h"
#include "identity/version_block.h"
#include "platform/failure.h"
#include "platform/file_access.h"
#include "platform/utf.h"

namespace pelmark {

std::u16string AppCompany;
std::u16string AppProduct;
std::u16string AppVersion;
std::u16string AppName;

namespace {

std::u16string Ascii(const char* text) {
    std::u16string out;
    while (*text) out += static_cast<char16_t>(*text++);
    return out;
}

/// The program file's version block, or the errno value that stands for its absence.
int LoadVersionBlock(const std::string& fileName, VersionBlock& block) {
    std::string bytes;
    if (const int error = ReadElfSection(fileName, kVersionSectionName, bytes)) return error;
    return block.Load(std::move(bytes)) ? 0 : ENODATA;
}

}  // namespace

std::u16string SystemErrorMessage(int code) {
    if (code == 0) return u"A call to an OS function failed";
    return u"System Error.  Code: " + Ascii(std::to_string(code).c_str()) + u".\n" +
           SystemErrorText(code);
}

TEXEVersionData ReadEXEVersionData(const std::string& fileName) {
    VersionBlock block;
    if (const int error = LoadVersionBlock(fileName, block))
        throw Failure(SystemErrorMessage(error));
    const auto translation = block.QueryValue(u"\\VarFileInfo\\Translation\\");
    if (!translation || translation->size() < 4) throw Failure(SystemErrorMessage(0));
    auto word = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>((*translation)[at]) |
                                     static_cast<unsigned char>((*translation)[at + 1]) << 8);
    };
    char code[16];
    std::snprintf(code, sizeof code, "%.4X%.4X", word(0), word(2));
    const std::u16string prefix = u"\\StringFileInfo\\" + Ascii(code) + u"\\";

    TEXEVersionData data;
    using Field = std::u16string TEXEVersionData::*;
    const struct {
        const char16_t* name;
        Field field;
    } kFields[] = {
        {u"CompanyName", &TEXEVersionData::CompanyName},
        {u"FileDescription", &TEXEVersionData::FileDescription},
        {u"FileVersion", &TEXEVersionData::FileVersion},
        {u"InternalName", &TEXEVersionData::InternalName},
        {u"LegalCopyright", &TEXEVersionData::LegalCopyright},
        {u"LegalTrademarks", &TEXEVersionData::LegalTrademarks},
        {u"OriginalFileName", &TEXEVersionData::OriginalFileName},
        {u"ProductName", &TEXEVersionData::ProductName},
        {u"ProductVersion", &TEXEVersionData::ProductVersion},
        {u"Comments", &TEXEVersionData::Comments},
        {u"PrivateBuild", &TEXEVersionData::PrivateBuild},
        {u"SpecialBuild", &TEXEVersionData::SpecialBuild},
    };
    for (const auto& f : kFields)
        if (auto text = block.QueryString(prefix + f.name)) data.*f.field = std::move(*text);
    return data;
}

std::uint32_t ReadFileVersionMS(const std::string& fileName) {
    VersionBlock block;
    if (LoadVersionBlock(fileName, block) != 0) return 0xFFFFFFFF;
    return block.FileVersionMS().value_or(0xFFFFFFFF);
}

void LoadProgramIdentity(const std::string& programPath) {
    const TEXEVersionData data = ReadEXEVersionData(programPath);
    AppCompany = data.CompanyName;
    AppProduct = data.ProductName;
    const std::uint32_t ms = ReadFileVersionMS(programPath);
    AppVersion = Ascii((std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF)).c_str());
    AppName = AppCompany + u" - " + AppProduct;
}

}  // namespace pelmark
