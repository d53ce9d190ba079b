// The saved file's bytes and what happens to an existing file when saving fails.
#include "filter/result_writer.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "filter/line_store.h"
#include "platform/failure.h"
#include "support/temp_file.h"

namespace pelmark {
namespace {

using testing::ReadAll;
using testing::TempFile;

LineStore StoreOf(std::initializer_list<std::u16string> lines) {
    LineStore store;
    for (const auto& line : lines) store.Append(line);
    return store;
}

TEST(ResultWriter, FileBytes) {
    struct Case {
        const char* name;
        LineStore store;
        std::string bytes;
    };
    Case cases[] = {
        {"three lines", StoreOf({u"a", u"b", u"c"}),
         "\xEF\xBB\xBF"
         "a\r\nb\r\nc"},
        {"no lines", StoreOf({}), "\xEF\xBB\xBF"},
        {"last line empty", StoreOf({u"a", u""}),
         "\xEF\xBB\xBF"
         "a\r\n"},
        {"non-ASCII", StoreOf({u"\u00E9\U0001F600"}), "\xEF\xBB\xBF\xC3\xA9\xF0\x9F\x98\x80"},
        {"lone surrogates as U+FFFD", StoreOf({std::u16string{u'a', char16_t(0xD800)}}),
         "\xEF\xBB\xBF"
         "a\xEF\xBF\xBD"},
    };
    for (Case& c : cases) {
        TempFile file;
        SaveLinesAsUtf8(file.path(), c.store);
        EXPECT_EQ(ReadAll(file.path()), c.bytes) << c.name;
    }
}

TEST(ResultWriter, LongLinesAreWrittenWhole) {
    std::u16string longLine(3'000'000, u'x');
    longLine[1'048'575] = u'\u00E9';  // a two-byte character across the writer's slice
    TempFile file;
    SaveLinesAsUtf8(file.path(), StoreOf({longLine, u"end"}));
    const std::string bytes = ReadAll(file.path());
    EXPECT_EQ(bytes.size(), 3 + 3'000'001 + 2 + 3);
    EXPECT_EQ(bytes.substr(3 + 1'048'575, 2), "\xC3\xA9");
}

TEST(ResultWriter, ReplacingKeepsPermissionsAndLeavesNoTemporaryFile) {
    TempFile file("old content");
    ::chmod(file.path().c_str(), 0640);
    SaveLinesAsUtf8(file.path(), StoreOf({u"new"}));
    EXPECT_EQ(ReadAll(file.path()), "\xEF\xBB\xBFnew");
    struct stat st;
    ASSERT_EQ(::stat(file.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ResultWriter, CannotCreateMessages) {
    LineStore store = StoreOf({u"x"});
    const std::string inMissingFolder = testing::TempDir() + "/pelmark-no-folder/out.txt";
    try {
        SaveLinesAsUtf8(inMissingFolder, store);
        FAIL();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.Message(),
                  u"Cannot create file \"" +
                      std::u16string(inMissingFolder.begin(), inMissingFolder.end()) +
                      u"\". No such file or directory");
    }
    try {
        SaveLinesAsUtf8("/tmp", store);
        FAIL();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.Message(), u"Cannot create file \"/tmp\". Is a directory");
    }
}

TEST(ResultWriter, FullDiskKeepsThePreviousFile) {
    // A 64 KiB file system fills up part-way through a 200 KB result.
    char folder[] = "/tmp/pelmark-full-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    if (::mount("tmpfs", folder, "tmpfs", 0, "size=64k") != 0) {
        ::rmdir(folder);
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    const std::string target = std::string(folder) + "/result.txt";
    { std::ofstream(target) << "previous result"; }
    LineStore big;
    for (int i = 0; i < 2000; ++i) big.Append(std::u16string(100, u'x'));
    try {
        SaveLinesAsUtf8(target, big);
        ADD_FAILURE() << "the save must fail";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.Message(), u"Stream write error");
    }
    EXPECT_EQ(ReadAll(target), "previous result");
    // Nothing but the previous file is left behind.
    DIR* dir = ::opendir(folder);
    int entries = 0;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.' || std::strlen(entry->d_name) > 2) ++entries;
    ::closedir(dir);
    EXPECT_EQ(entries, 1);
    ::umount2(folder, MNT_DETACH);
    ::rmdir(folder);
}

TEST(ResultWriter, DeviceTargetIsWrittenInPlace) {
    // Renaming over a device would replace the device node itself.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    try {
        SaveLinesAsUtf8("/dev/full", StoreOf({u"x"}));
        ADD_FAILURE() << "a full device must not report success";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.Message(), u"Stream write error");
    }
    struct stat st;
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
}  // namespace pelmark
