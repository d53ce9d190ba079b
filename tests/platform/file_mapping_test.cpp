// Reading a file in place, and what happens when another program shrinks it meanwhile.
#include "platform/file_mapping.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/file_access.h"
#include "support/temp_file.h"

namespace pelmark {
namespace {

using testing::TempFile;

const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

// Through a volatile pointer, so that the read is made where the test says.
char ReadByte(const FileMapping& mapping, std::size_t at) {
    return *static_cast<const volatile char*>(mapping.data() + at);
}

TEST(FileMapping, HoldsTheFilesBytesAndNothingForAnEmptyFile) {
    const std::string bytes = std::string(kPage, 'a') + "tail\n";
    TempFile file(bytes);
    InputFile input(file.path());
    const FileMapping mapping(input);
    ASSERT_TRUE(mapping.Mapped());
    EXPECT_EQ(std::string(mapping.data(), mapping.size()), bytes);
    EXPECT_TRUE(mapping.Intact());

    TempFile empty;
    InputFile emptyInput(empty.path());
    EXPECT_FALSE(FileMapping(emptyInput).Mapped());
}

TEST(FileMapping, BytesCutOffByAShrinkingWriterReadAsZerosAndTheMappingSaysSo) {
    TempFile file(std::string(3 * kPage, 'x'));
    InputFile input(file.path());
    const FileMapping mapping(input);
    ASSERT_TRUE(mapping.Mapped());
    ASSERT_EQ(::truncate(file.path().c_str(), static_cast<off_t>(kPage + 10)), 0);
    EXPECT_FALSE(mapping.Intact());  // by the file's size alone

    const FileMapping::Reading reading(mapping);
    EXPECT_EQ(ReadByte(mapping, kPage + 9), 'x');
    // Past the new end in the last page the system still maps: zeros, and no bus error.
    EXPECT_EQ(ReadByte(mapping, kPage + 10), '\0');
    // A page the file no longer has: zeros too, and the mapping stays damaged after the
    // file has grown back.
    EXPECT_EQ(ReadByte(mapping, 2 * kPage + 5), '\0');
    EXPECT_EQ(ReadByte(mapping, 2 * kPage + 6), '\0');
    EXPECT_EQ(ReadByte(mapping, 0), 'x');
    ASSERT_EQ(::truncate(file.path().c_str(), static_cast<off_t>(3 * kPage)), 0);
    EXPECT_FALSE(mapping.Intact());
}

TEST(FileMappingDeathTest, ABusErrorOutsideAReadingScopeStillEndsTheProcess) {
    TempFile file(std::string(2 * kPage, 'x'));
    InputFile input(file.path());
    const FileMapping mapping(input);
    ASSERT_TRUE(mapping.Mapped());
    ASSERT_EQ(::truncate(file.path().c_str(), 0), 0);
    // By the bus error, or by a sanitizer's report of it.
    EXPECT_DEATH(ReadByte(mapping, kPage), "");
}

}  // namespace
}  // namespace pelmark
