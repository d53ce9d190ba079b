// Opening the entries of a walked folder: what is read through the descriptor handed over,
// and what is refused without following or waiting.
#include "platform/file_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "support/test_folder.h"

namespace pelmark {
namespace {

class FolderEntry : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.Write("a.log", "first\nsecond\n");
        ASSERT_EQ(::symlink("a.log", (folder_ / "link.log").c_str()), 0);
        ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0600), 0);
        fd_ = ::open(folder_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override { ::close(fd_); }

    testing::TestFolder folder_;
    int fd_ = -1;
};

TEST_F(FolderEntry, ReadsAFileFromItsStartThroughTheDescriptorHandedOver) {
    UniqueDescriptor descriptor = OpenFolderEntry(fd_, "a.log");
    ASSERT_TRUE(descriptor);
    InputFile input(std::move(descriptor), "logs/a.log", 13);
    EXPECT_TRUE(input.IsRegular());
    EXPECT_EQ(input.Size(), 13u);
    char buffer[64];
    EXPECT_EQ(std::string(buffer, input.Read(buffer, sizeof buffer)), "first\nsecond\n");
    EXPECT_EQ(input.Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(input.ReadAt(6, buffer, 6), 6u);
    EXPECT_EQ(std::string(buffer, 6), "second");
}

// The size its status gave ends the file only where a read stops short at it.
TEST_F(FolderEntry, ReadsWhatWasAppendedBeforeTheRead) {
    UniqueDescriptor descriptor = OpenFolderEntry(fd_, "a.log");
    ASSERT_TRUE(descriptor);
    InputFile input(std::move(descriptor), "logs/a.log", 13);
    std::ofstream(folder_ / "a.log", std::ios::binary | std::ios::app) << "third\n";
    char buffer[64];
    EXPECT_EQ(std::string(buffer, input.Read(buffer, 4)), "firs");
    EXPECT_EQ(std::string(buffer, input.Read(buffer, sizeof buffer)), "t\nsecond\nthird\n");
    EXPECT_EQ(input.Read(buffer, sizeof buffer), 0u);
}

TEST_F(FolderEntry, NeitherFollowsALinkNorWaitsForAPipesWriter) {
    errno = 0;
    EXPECT_FALSE(OpenFolderEntry(fd_, "link.log"));
    EXPECT_EQ(errno, ELOOP);
    // A writer holds the pipe open: a blocking open or read would wait for its bytes.
    const int writer = ::open((folder_ / "pipe").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const UniqueDescriptor pipe = OpenFolderEntry(fd_, "pipe");
    EXPECT_TRUE(pipe);
    struct stat info;
    ASSERT_EQ(::fstat(pipe.Get(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));  // which the caller sees, and passes by
    ::close(writer);
    errno = 0;
    EXPECT_FALSE(OpenFolderEntry(fd_, "missing.log"));
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace pelmark
