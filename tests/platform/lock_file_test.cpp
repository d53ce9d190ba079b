// The lock file lies in a folder of the user's own and is never opened through a link.
#include "platform/lock_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace pelmark {
namespace {

namespace fs = std::filesystem;

class LockFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "/pelmark-lock-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        ::setenv("XDG_CACHE_HOME", (root_ + "/cache").c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override {
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("XDG_CACHE_HOME");
        fs::remove_all(root_);
    }
    // Opens the lock; true when a regular file with mode 0600 came of it at `where`.
    static bool OpensAt(const std::string& where) {
        const int fd = OpenLockFile("KORVANE_Pelmark");
        if (fd < 0) return false;
        ::close(fd);
        struct stat st;
        return ::lstat(where.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               (st.st_mode & 0777) == 0600;
    }
    std::string root_;
};

TEST_F(LockFile, RuntimeFolderElseTheCacheFolder) {
    ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    EXPECT_TRUE(OpensAt(root_ + "/KORVANE_Pelmark.lock"));
    // Without a runtime folder: a folder made for it in the cache folder, the user's only.
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_TRUE(OpensAt(root_ + "/cache/pelmark/KORVANE_Pelmark.lock"));
    struct stat st;
    ASSERT_EQ(::stat((root_ + "/cache/pelmark").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A runtime folder that is a link, or missing, is passed over.
    fs::create_symlink(root_ + "/cache", root_ + "/link");
    ::setenv("XDG_RUNTIME_DIR", (root_ + "/link").c_str(), 1);
    EXPECT_EQ(LockFolder(), root_ + "/cache/pelmark");
    ::setenv("XDG_RUNTIME_DIR", (root_ + "/missing").c_str(), 1);
    EXPECT_EQ(LockFolder(), root_ + "/cache/pelmark");
}

TEST_F(LockFile, NeverThroughALink) {
    ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    fs::create_symlink(root_ + "/elsewhere", root_ + "/KORVANE_Pelmark.lock");
    EXPECT_EQ(OpenLockFile("KORVANE_Pelmark"), -1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ + "/elsewhere")));
}

TEST_F(LockFile, AnotherUsersFolderIsNotTaken) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    const std::string theirs = root_ + "/theirs";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0777), 0);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    ::setenv("XDG_RUNTIME_DIR", theirs.c_str(), 1);
    EXPECT_EQ(LockFolder(), root_ + "/cache/pelmark");
    // Nor is a cache folder of theirs: no lock at all then.
    ASSERT_EQ(::chmod((root_ + "/cache/pelmark").c_str(), 0777), 0);
    ASSERT_EQ(::chown((root_ + "/cache/pelmark").c_str(), 65534, 65534), 0);
    EXPECT_EQ(OpenLockFile("KORVANE_Pelmark"), -1);
    EXPECT_TRUE(fs::is_empty(theirs));
    EXPECT_TRUE(fs::is_empty(root_ + "/cache/pelmark"));
}

}  // namespace
}  // namespace pelmark
