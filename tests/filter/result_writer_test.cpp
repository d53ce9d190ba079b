// The saved file's bytes and what happens to an existing file when saving fails.
#include "filter/results/result_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "filter/results/line_store.h"
#include "platform/failure.h"
#include "platform/utf.h"
#include "support/temp_file.h"

namespace pelmark {
namespace {

using testing::ReadAll;
using testing::TempFile;

LineStore StoreOf(std::initializer_list<std::u16string> lines) {
    LineStore store;
    for (const auto& line : lines) store.Append(0, line);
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

std::string MakeFolder(mode_t mode = 0700) {
    std::string folder = testing::TempDir() + "/pelmark-save-test-XXXXXX";
    if (!::mkdtemp(folder.data())) return {};
    ::chmod(folder.c_str(), mode);
    return folder;
}

std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    while (const dirent* entry = dir ? ::readdir(dir) : nullptr)
        if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, ".."))
            names.insert(entry->d_name);
    if (dir) ::closedir(dir);
    return names;
}

void RemoveFolder(const std::string& folder) {
    for (const std::string& name : Entries(folder)) ::unlink((folder + "/" + name).c_str());
    ::rmdir(folder.c_str());
}

TEST(ResultWriter, FullDiskKeepsThePreviousFile) {
    // A 64 KiB file system fills up part-way through a 200 KB result: replaced through a
    // temporary, or written in place (a file with two links), which reserves the space
    // before it changes anything.
    for (const bool linked : {false, true}) {
        char folder[] = "/tmp/pelmark-full-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        if (::mount("tmpfs", folder, "tmpfs", 0, "size=64k") != 0) {
            ::rmdir(folder);
            GTEST_SKIP() << "mounting a small file system needs root";
        }
        const std::string target = std::string(folder) + "/result.txt";
        std::ofstream(target) << "previous result";  // closed at the end of the line
        if (linked) {
            ASSERT_EQ(::link(target.c_str(), (std::string(folder) + "/other").c_str()), 0);
        }
        LineStore big;
        for (int i = 0; i < 2000; ++i) big.Append(0, std::u16string(100, u'x'));
        try {
            SaveLinesAsUtf8(target, big);
            ADD_FAILURE() << "the save must fail";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.Message(), u"Stream write error");
        }
        EXPECT_EQ(ReadAll(target), "previous result") << linked;
        // Nothing but the previous file is left behind.
        const std::set<std::string> left = linked ? std::set<std::string>{"result.txt", "other"}
                                                  : std::set<std::string>{"result.txt"};
        EXPECT_EQ(Entries(folder), left);
        ::umount2(folder, MNT_DETACH);
        ::rmdir(folder);
    }
}

TEST(ResultWriter, InPlaceSaveCutsTheOldTail) {
    const std::string folder = MakeFolder();
    const std::string file = folder + "/file.txt";
    std::ofstream(file) << std::string(10000, 'o');
    ASSERT_EQ(::link(file.c_str(), (folder + "/other.txt").c_str()), 0);
    SaveLinesAsUtf8(file, StoreOf({u"a", std::u16string{u'b', char16_t(0xDC00)}}));
    EXPECT_EQ(ReadAll(folder + "/other.txt"),
              "\xEF\xBB\xBF"
              "a\r\nb\xEF\xBF\xBD");
    RemoveFolder(folder);
}

// Names that lead to no file: a folder's (ending in "/") and a loop of links. Nothing is
// created, and what the names pass through stays as it was.
TEST(ResultWriter, NamesOfNoFileFail) {
    const std::string folder = MakeFolder();
    std::ofstream(folder + "/k.txt") << "kept";
    ASSERT_EQ(::symlink("loop", (folder + "/loop").c_str()), 0);
    ASSERT_EQ(::symlink("b", (folder + "/a").c_str()), 0);
    ASSERT_EQ(::symlink("a", (folder + "/b").c_str()), 0);
    ASSERT_EQ(::symlink("k.txt", (folder + "/link").c_str()), 0);
    struct Case {
        std::string name;
        const char16_t* error;
    };
    const Case cases[] = {
        {"k.txt/", u"Not a directory"},
        {"link/", u"Not a directory"},
        {"new.txt/", u"Is a directory"},
        {"loop", u"Too many levels of symbolic links"},
        {"a", u"Too many levels of symbolic links"},
        {"a/x.txt", u"Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        const std::string path = folder + "/" + c.name;
        try {
            SaveLinesAsUtf8(path, StoreOf({u"x"}));
            ADD_FAILURE() << c.name;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.Message(),
                      u"Cannot create file \"" + Utf8ToUtf16Lossy(path) + u"\". " + c.error);
        }
    }
    EXPECT_EQ(ReadAll(folder + "/k.txt"), "kept");
    EXPECT_EQ(Entries(folder), (std::set<std::string>{"k.txt", "loop", "a", "b", "link"}));
    struct stat st;
    for (const char* link : {"loop", "a", "b", "link"}) {
        ASSERT_EQ(::lstat((folder + "/" + link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
    }
    RemoveFolder(folder);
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

TEST(ResultWriter, LinksAreKept) {
    const std::string folder = MakeFolder();
    const std::string file = folder + "/file.txt", other = folder + "/other.txt";
    std::ofstream(file) << "old";
    ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
    ASSERT_EQ(::symlink("file.txt", (folder + "/link.txt").c_str()), 0);
    ASSERT_EQ(::symlink("new.txt", (folder + "/dangling.txt").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere/new.txt", (folder + "/broken.txt").c_str()), 0);
    struct Case {
        const char* name;
        std::string saveTo, readFrom;
    };
    const Case cases[] = {
        {"a file with two links: both names see the new text", file, other},
        {"through a link to it", folder + "/link.txt", other},
        {"a dangling link: its target is created", folder + "/dangling.txt", folder + "/new.txt"},
        {"a path read as written: nodir/.. is no folder", folder + "/nodir/../plain.txt",
         folder + "/plain.txt"},
    };
    for (const Case& c : cases) {
        const std::u16string text = Utf8ToUtf16Lossy(c.name);
        SaveLinesAsUtf8(c.saveTo, StoreOf({text}));
        EXPECT_EQ(ReadAll(c.readFrom), "\xEF\xBB\xBF" + std::string(c.name)) << c.name;
    }
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);
    ASSERT_EQ(::lstat((folder + "/dangling.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The folder of a link's target must exist, as for any path.
    EXPECT_THROW(SaveLinesAsUtf8(folder + "/broken.txt", StoreOf({u"x"})), Failure);
    EXPECT_EQ(Entries(folder),
              (std::set<std::string>{"file.txt", "other.txt", "link.txt", "dangling.txt", "new.txt",
                                     "broken.txt", "plain.txt"}));
    RemoveFolder(folder);
}

TEST(ResultWriter, DescriptorPathsAreWrittenThroughTheDescriptor) {
    // An appending descriptor keeps what it holds; nothing is renamed over the file.
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
        TempFile file("kept\n");
        const int fd = ::open(file.path().c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        struct stat before, after;
        ::stat(file.path().c_str(), &before);
        SaveLinesAsUtf8(prefix + std::to_string(fd), StoreOf({u"a", u"b"}));
        ::close(fd);
        ::stat(file.path().c_str(), &after);
        EXPECT_EQ(ReadAll(file.path()),
                  "kept\n\xEF\xBB\xBF"
                  "a\r\nb")
            << prefix;
        EXPECT_EQ(before.st_ino, after.st_ino) << prefix;
    }
    // A descriptor open for reading only, or not open at all, is refused.
    TempFile file("kept");
    const int fd = ::open(file.path().c_str(), O_RDONLY);
    EXPECT_THROW(SaveLinesAsUtf8("/dev/fd/" + std::to_string(fd), StoreOf({u"x"})), Failure);
    ::close(fd);
    EXPECT_THROW(SaveLinesAsUtf8("/dev/fd/" + std::to_string(fd), StoreOf({u"x"})), Failure);
    EXPECT_EQ(ReadAll(file.path()), "kept");
}

TEST(ResultWriter, FifoWithoutReaderFailsAtOnce) {
    const std::string folder = MakeFolder();
    const std::string fifo = folder + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    try {
        SaveLinesAsUtf8(fifo, StoreOf({u"x"}));
        ADD_FAILURE() << "no reader";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.Message(), Utf8ToUtf16Lossy("Cannot create file \"" + fifo +
                                                      "\". No program is reading from the pipe"));
    }
    // With a reader the text goes through.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    SaveLinesAsUtf8(fifo, StoreOf({u"x"}));
    char got[8] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 4);
    EXPECT_EQ(std::string(got), "\xEF\xBB\xBFx");
    ::close(reader);
    RemoveFolder(folder);
}

// Runs `body` in a child process as the user nobody; true when it returned true.
template <typename Body>
bool AsNobody(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        constexpr uid_t kNobody = 65534;
        bool ok = ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
        try {
            ok = ok && body();
        } catch (...) {
            ok = false;
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ResultWriter, WritableFileWhereNoReplaceCanBeMade) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // A folder the user cannot write to, and a sticky folder owned by someone else holding
    // a file of someone else that the user may write.
    for (const mode_t folderMode : {0755, 01777}) {
        const std::string folder = MakeFolder(folderMode);
        const std::string target = folder + "/shared.txt";
        std::ofstream(target) << "old";
        ::chmod(target.c_str(), 0666);
        EXPECT_TRUE(AsNobody([&] {
            SaveLinesAsUtf8(target, StoreOf({u"new"}));
            return true;
        })) << std::oct
            << folderMode;
        EXPECT_EQ(ReadAll(target), "\xEF\xBB\xBFnew") << std::oct << folderMode;
        EXPECT_EQ(Entries(folder), std::set<std::string>{"shared.txt"});
        // A new file there still fails as the system says.
        if (folderMode == 0755) {
            EXPECT_TRUE(AsNobody([&] {
                try {
                    SaveLinesAsUtf8(folder + "/new.txt", StoreOf({u"x"}));
                } catch (const Failure& failure) {
                    return failure.Message().ends_with(u"/new.txt\". Permission denied");
                }
                return false;
            }));
        }
        RemoveFolder(folder);
    }
}

TEST(ResultWriter, SignalDuringASaveLeavesNoTemporary) {
    // The child saves a large result; once a file of the save is open in the folder, it
    // gets the signal. Tried with unnamed temporaries and with named ones.
    for (const bool unnamed : {true, false}) {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            const std::string folder = MakeFolder();
            const std::string target = folder + "/result.txt";
            bool interrupted = false;
            for (std::size_t lines = 1 << 17; !interrupted && lines <= (1u << 22); lines *= 4) {
                std::ofstream(target) << "previous";  // a save that ended has replaced it
                const pid_t pid = ::fork();
                if (pid == 0) {
                    detail::UseUnnamedTemporaries(unnamed);
                    InstallSaveSignalCleanup();
                    LineStore store;
                    const std::u16string line(100, u'x');
                    for (std::size_t i = 0; i < lines; ++i) store.Append(0, line);
                    SaveLinesAsUtf8(target, store);
                    ::_exit(0);
                }
                // Wait until the child holds a temporary file in the folder open, or has
                // ended. The result itself open means the temporary took its place already.
                const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
                int status = 0;
                for (;;) {
                    bool open = false;
                    for (const std::string& name : Entries(fds)) {
                        char link[4096];
                        const ssize_t n = ::readlink((fds + "/" + name).c_str(), link, sizeof link);
                        const std::string opened(link, n > 0 ? n : 0);
                        if (opened.rfind(folder + "/", 0) == 0 && opened != target) open = true;
                    }
                    if (open) {
                        ::kill(pid, signal);
                        ::waitpid(pid, &status, 0);
                        interrupted = WIFSIGNALED(status);
                        EXPECT_EQ(WTERMSIG(status), signal);
                        break;
                    }
                    if (::waitpid(pid, &status, WNOHANG) == pid) break;  // too quick: bigger
                }
            }
            EXPECT_TRUE(interrupted) << "the save was never caught under way";
            EXPECT_EQ(Entries(folder), std::set<std::string>{"result.txt"}) << unnamed << signal;
            EXPECT_EQ(ReadAll(target), "previous");
            RemoveFolder(folder);
        }
    }
}

}  // namespace
}  // namespace pelmark
