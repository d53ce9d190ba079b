// Writing a whole buffer and replacing a file by a complete new one.
#include "platform/file_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/ascii.h"
#include "support/temp_file.h"

namespace pelmark {
namespace {

namespace fs = std::filesystem;

fs::path FreshFolder() {
    std::string pattern = testing::TempDir() + "/pelmark-write-XXXXXX";
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    return pattern;
}

std::size_t EntryCount(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(WriteAll, PassesMoreThanAPipeHoldsAndReportsAClosedReader) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string bytes(1 << 20, 'x');  // sixteen times a pipe's buffer
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
            received.append(buffer, n);
    });
    EXPECT_EQ(WriteAll(ends[1], bytes), 0);
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(received, bytes);

    EXPECT_EQ(WriteAll(-1, "x"), EBADF);
    EXPECT_EQ(WriteAll(-1, ""), 0);  // nothing to write, nothing to fail
}

TEST(ReplaceFile, NewContentAndModeAndNoTemporaryLeft) {
    const fs::path folder = FreshFolder();
    const std::string target = (folder / "settings.ini").string();
    const std::string pattern = target + ".new-XXXXXX";
    ASSERT_TRUE(ReplaceFile(target, pattern, "old", 0600).Ok());
    const FileReplacement done = ReplaceFile(target, pattern, "new\r\n", 0644);
    EXPECT_TRUE(done.Ok());
    EXPECT_EQ(testing::ReadAll(target), "new\r\n");
    struct stat st = {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(EntryCount(folder), 1u);
    fs::remove_all(folder);
}

TEST(ReplaceFile, EachFailingStepNamesItselfAndCleansUp) {
    const fs::path folder = FreshFolder();
    // Create: the folder of the temporary does not exist.
    const FileReplacement missing =
        ReplaceFile((folder / "no/x").string(), (folder / "no/x.new-XXXXXX").string(), "x", 0644);
    EXPECT_EQ(missing.failed, FileReplacement::Step::Create);
    EXPECT_EQ(missing.error, ENOENT);

    // Rename: the target is a non-empty folder.
    fs::create_directories(folder / "busy" / "inside");
    const FileReplacement busy =
        ReplaceFile((folder / "busy").string(), (folder / "busy.new-XXXXXX").string(), "x", 0644);
    EXPECT_EQ(busy.failed, FileReplacement::Step::Rename);
    EXPECT_EQ(busy.error, EISDIR);
    EXPECT_FALSE(fs::exists(busy.temporary));
    EXPECT_EQ(EntryCount(folder), 1u);
    fs::remove_all(folder);
}

TEST(Ascii, OnlyTheTwentySixLettersChangeCase) {
    EXPECT_EQ(AsciiLowerCopy(u"AZaz@[`{09\u00C4\u0130\uFF21"), u"azaz@[`{09\u00C4\u0130\uFF21");
    EXPECT_EQ(AsciiLowerCopy(std::string_view("Content-TYPE: X\xC3\x84")),
              "content-type: x\xC3\x84");
    EXPECT_EQ(AsciiUpper(u'a'), u'A');
    EXPECT_EQ(AsciiUpper(u'{'), u'{');
    EXPECT_TRUE(EqualIgnoringAsciiCase(std::u16string_view(u"LanguageFile"),
                                       std::u16string_view(u"languagefile")));
    EXPECT_FALSE(
        EqualIgnoringAsciiCase(std::u16string_view(u"\u00C4"), std::u16string_view(u"\u00E4")));
    EXPECT_FALSE(EqualIgnoringAsciiCase(std::string_view("ab"), std::string_view("abc")));
}

}  // namespace
}  // namespace pelmark
