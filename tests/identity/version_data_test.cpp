// The version block as the build writes it and as the identity step reads it back from a
// program file: purpose-built blocks in small ELF files, and the test program's own block.
#include <gtest/gtest.h>

#include <cstring>

#include "identity/elf_section.h"
#include "identity/identity.h"
#include "identity/version_block.h"
#include "platform/failure.h"
#include "platform/program_path.h"
#include "platform/utf.h"
#include "support/test_folder.h"

namespace pelmark {
namespace {

using testing::TestFolder;

// Overwrites `size` bytes of `out` from position `at` with the low bytes of `value`, lowest first,
// as a little-endian ELF file stores numbers. For example, 0x3E with size 2 becomes 3E 00. The
// string must already reach past the last byte written, since nothing is appended.
void Put(std::string& out, std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
}

/// A minimal 64-bit relocatable ELF file holding `contents` in a section named `name`
/// (no such section when `name` is empty).
std::string ElfWithSection(const std::string& name, const std::string& contents) {
    // A section name table starts with a zero byte, so offset 0 means "no name". The length is
    // given because of the zero bytes: 1 + 9 for ".shstrtab" + 1 = 11, which is also the offset of
    // the name added next.
    std::string names = std::string("\0.shstrtab\0", 11);
    const std::size_t nameOffset = names.size();
    if (!name.empty()) names += name + '\0';
    // Entry 0 of a section table is reserved and stays all zero, entry 1 is the name table, and
    // entry 2 exists only when a named section is wanted.
    const std::size_t sectionCount = name.empty() ? 2 : 3;
    std::string file(64, '\0');
    std::memcpy(file.data(),
                "\x7F"
                "ELF\x02\x01\x01",
                7);
    // The parts follow the 64-byte header in the order names, contents, section table, and each
    // position is taken just before its part is appended. The table is aligned to 8 bytes: with no
    // section and no contents, 64 + 11 = 75 is padded to 80.
    const std::size_t namesAt = file.size();
    file += names;
    const std::size_t contentsAt = file.size();
    file += contents;
    while (file.size() % 8) file += '\0';
    const std::size_t tableAt = file.size();
    file.append(64 * sectionCount, '\0');
    Put(file, 0x10, 1, 2);     // relocatable
    Put(file, 0x12, 0x3E, 2);  // x86-64
    Put(file, 0x14, 1, 4);
    // The header fields that lead a reader to the sections: the table's position, the header's
    // size, the size and number of table entries, and the index of the entry that holds the names.
    Put(file, 0x28, tableAt, 8);
    Put(file, 0x34, 64, 2);
    Put(file, 0x3A, 64, 2);
    Put(file, 0x3C, sectionCount, 2);
    Put(file, 0x3E, 1, 2);
    // Fills one 64-byte table entry with name offset, type, file position and size; the other
    // fields stay zero. Type 3 is a string table and type 1 is plain program data.
    auto section = [&](std::size_t index, std::size_t nameAt, int type, std::size_t at,
                       std::size_t size) {
        const std::size_t base = tableAt + 64 * index;
        Put(file, base, nameAt, 4);
        Put(file, base + 4, type, 4);
        Put(file, base + 0x18, at, 8);
        Put(file, base + 0x20, size, 8);
    };
    section(1, 1, 3, namesAt, names.size());
    if (!name.empty()) section(2, nameOffset, 1, contentsAt, contents.size());
    return file;
}

// The contents most tests start from. The key of the string table is the translation pair written
// as eight hex digits, 0409 and 04E4, and the two have to agree for the strings to be found.
VersionBlockContents BuildStrings() {
    VersionBlockContents c;
    c.fileVersion = {{1, 1, 0, 0}};
    c.productVersion = {1, 1, 0, 0};
    c.translations = {{0x0409, 0x04E4}};
    c.stringTables = {{u"040904E4",
                       {{u"CompanyName", u"KORVANE"},
                        {u"FileDescription", u"Pelmark"},
                        {u"FileVersion", u"1.1.0.0"},
                        {u"InternalName", u"Pelmark"},
                        {u"LegalCopyright", u"KORVANE"},
                        {u"LegalTrademarks", u"KORVANE"},
                        {u"OriginalFilename", u"pelmark"},
                        {u"ProductName", u"Pelmark"},
                        {u"ProductVersion", u"1.1.0.0"},
                        {u"Comments", u"KORVANE"}}}};
    return c;
}

class VersionDataTest : public ::testing::Test {
protected:
    // Every call writes the same file, so a program made earlier in a test is replaced by the next
    // one.
    std::string ProgramWith(const VersionBlockContents& contents) {
        return folder_.Write("program",
                             ElfWithSection(kVersionSectionName, BuildVersionBlock(contents)));
    }
    TestFolder folder_;
};

TEST_F(VersionDataTest, TheBuildsStringsGiveTheIdentityValues) {
    const std::string program = ProgramWith(BuildStrings());
    const TEXEVersionData data = ReadEXEVersionData(program);
    EXPECT_EQ(data.CompanyName, u"KORVANE");
    EXPECT_EQ(data.FileDescription, u"Pelmark");
    EXPECT_EQ(data.FileVersion, u"1.1.0.0");
    EXPECT_EQ(data.OriginalFileName, u"pelmark");  // the key's case does not matter
    EXPECT_EQ(data.Comments, u"KORVANE");
    // A string that the block does not contain reads as empty and is not an error.
    EXPECT_EQ(data.PrivateBuild, u"");
    EXPECT_EQ(data.SpecialBuild, u"");

    LoadProgramIdentity(program);
    EXPECT_EQ(AppCompany, u"KORVANE");
    EXPECT_EQ(AppProduct, u"Pelmark");
    EXPECT_EQ(AppName, u"KORVANE - Pelmark");
    EXPECT_EQ(AppVersion, u"1.1");
}

TEST_F(VersionDataTest, OnlyTheFirstTranslationPairIsRead) {
    VersionBlockContents c;
    c.fileVersion = {{1, 1, 0, 0}};
    // The tables below are in the opposite order to the pairs, which shows that the table is found
    // by the key made from the first pair, 040704B0, and not by its position.
    c.translations = {{0x0407, 0x04B0}, {0x0409, 0x04E4}};
    c.stringTables = {
        {u"040904E4",
         {{u"CompanyName", u"Second"},
          {u"ProductName", u"Tool"},
          {u"Comments", u"only in the second"}}},
        {u"040704B0", {{u"CompanyName", u"First"}}},
    };
    const TEXEVersionData data = ReadEXEVersionData(ProgramWith(c));
    EXPECT_EQ(data.CompanyName, u"First");
    // The second table has this string, but gaps in the first are not filled from it.
    EXPECT_EQ(data.ProductName, u"");
    EXPECT_EQ(data.Comments, u"");

    LoadProgramIdentity(ProgramWith(c));
    // The separator stays even when the product name is empty.
    EXPECT_EQ(AppName, u"First - ");
}

TEST_F(VersionDataTest, AppVersionIsMajorAndMinorOfTheFixedFileVersion) {
    // Major and minor are two unsigned 16-bit numbers, so 65535 must not turn negative. Without
    // fixed information both halves come out as FFFF, which gives the same text as a real version
    // 65535.65535 would.
    const struct {
        std::optional<std::array<std::uint16_t, 4>> fileVersion;
        const char16_t* appVersion;
    } kCases[] = {
        {{{10, 2, 3, 4}}, u"10.2"},
        {{{0, 0, 0, 0}}, u"0.0"},
        {{{65535, 1, 0, 0}}, u"65535.1"},
        {std::nullopt, u"65535.65535"},  // no fixed information
    };
    for (const auto& c : kCases) {
        VersionBlockContents contents = BuildStrings();
        contents.fileVersion = c.fileVersion;
        contents.productVersion = {9, 9, 9, 9};  // never used
        LoadProgramIdentity(ProgramWith(contents));
        EXPECT_EQ(AppVersion, c.appVersion) << Utf16ToUtf8(c.appVersion);
        EXPECT_EQ(AppName, u"KORVANE - Pelmark");
    }
}

TEST_F(VersionDataTest, AMissingOrUnreadableVersionBlockIsASystemError) {
    VersionBlockContents noTranslation = BuildStrings();
    noTranslation.translations.clear();
    // The codes are Linux errno values: 2 for a missing file, 8 for a file that is not ELF, 61 for
    // a section that is absent or cannot be parsed. A block that parses but has no translation
    // table has no such code and gets the general message.
    const struct {
        const char* name;
        std::string path;
        const char16_t* message;
    } kCases[] = {
        {"missing file", folder_ / "absent", u"System Error.  Code: 2.\nNo such file or directory"},
        {"not a program file",
         folder_.Write("text",
                       "just text, longer than an ELF header is "
                       "so that the whole header can be read"),
         u"System Error.  Code: 8.\nExec format error"},
        {"no version section", folder_.Write("plain", ElfWithSection("", "")),
         u"System Error.  Code: 61.\nNo data available"},
        {"block not in the layout",
         folder_.Write("broken", ElfWithSection(kVersionSectionName, "\x02\x00garbage")),
         u"System Error.  Code: 61.\nNo data available"},
        {"no translation table",
         folder_.Write("untranslated",
                       ElfWithSection(kVersionSectionName, BuildVersionBlock(noTranslation))),
         u"A call to an OS function failed"},
    };
    for (const auto& c : kCases) {
        // These are globals that earlier tests have filled, so they are emptied before each case;
        // otherwise old values would hide whether the failing call set anything.
        AppCompany = AppProduct = AppVersion = AppName = u"";
        try {
            LoadProgramIdentity(c.path);
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.Message(), c.message) << c.name << ": " << failure.what();
        }
        // The step stops before setting anything.
        EXPECT_EQ(AppName + AppCompany + AppProduct + AppVersion, u"") << c.name;
    }
}

TEST(VersionSection, TheBuildEmbedsTheBlockInTheProgramFile) {
    // This test program carries the block the build writes for the program.
    const std::string self = RunningProgramPath();
    const TEXEVersionData data = ReadEXEVersionData(self);
    EXPECT_EQ(data.CompanyName, u"KORVANE");
    EXPECT_EQ(data.ProductName, u"Pelmark");
    EXPECT_EQ(data.FileDescription, u"Pelmark");
    EXPECT_EQ(data.InternalName, u"Pelmark");
    EXPECT_EQ(data.FileVersion, u"1.1.0.0");
    EXPECT_EQ(data.ProductVersion, u"1.1.0.0");
    // The one value that differs from the program's own block: it names the test program's file.
    EXPECT_EQ(data.OriginalFileName, u"identity_tests");
    EXPECT_EQ(data.LegalCopyright, u"KORVANE");
    EXPECT_EQ(data.LegalTrademarks, u"KORVANE");
    EXPECT_EQ(data.Comments, u"KORVANE");
    // The major number is in the high 16 bits and the minor in the low ones, so 1.1 is 0x00010001.
    EXPECT_EQ(ReadFileVersionMS(self), 0x00010001u);

    std::string bytes;
    ASSERT_EQ(ReadElfSection(self, kVersionSectionName, bytes), 0);
    VersionBlock block;
    ASSERT_TRUE(block.Load(bytes));
    const auto translation = block.QueryValue(u"\\VarFileInfo\\Translation");
    ASSERT_TRUE(translation);
    // Both numbers are stored low byte first, so 0409 appears as 09 04 and 04E4 as E4 04.
    EXPECT_EQ(*translation, std::string_view("\x09\x04\xE4\x04", 4));  // one pair, 0409 04E4
}

}  // namespace
}  // namespace pelmark
