// The program's identity, taken from the version block of its own file at start-up:
// company, product, the short version and the application name.
#pragma once

#include <cstdint>
#include <string>

namespace pelmark {

/// The twelve texts of a version block's string table; empty when the table lacks one.
struct TEXEVersionData {
    std::u16string CompanyName;
    std::u16string FileDescription;
    std::u16string FileVersion;
    std::u16string InternalName;
    std::u16string LegalCopyright;
    std::u16string LegalTrademarks;
    std::u16string OriginalFileName;
    std::u16string ProductName;
    std::u16string ProductVersion;
    std::u16string Comments;
    std::u16string PrivateBuild;
    std::u16string SpecialBuild;
};

/// The string table of the first translation in the version block of the file at
/// `fileName`. Throws the operating-system Failure (SystemErrorFailure) when the file has
/// no readable version block (its errno) or no translation table (code 0).
TEXEVersionData ReadEXEVersionData(const std::string& fileName);

/// The most significant 32 bits of the fixed file version (major << 16 | minor), or
/// 0xFFFFFFFF when they cannot be read.
std::uint32_t ReadFileVersionMS(const std::string& fileName);

/// "System Error.  Code: <code>." + line break + the system's text; for code 0
/// "A call to an OS function failed".
std::u16string SystemErrorMessage(int code);

// Process-wide, written once by LoadProgramIdentity, read-only afterwards (also from the
// update check's thread, which starts later).
extern std::u16string AppCompany;  ///< CompanyName
extern std::u16string AppProduct;  ///< ProductName
extern std::u16string AppVersion;  ///< "major.minor" of the fixed file version
extern std::u16string AppName;     ///< AppCompany + " - " + AppProduct; the window caption

/// The first creation step of the main window: reads the version data of `programPath`
/// and sets the four values above. On failure it throws before setting any of them.
void LoadProgramIdentity(const std::string& programPath);

}  // namespace pelmark
