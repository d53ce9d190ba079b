// The two stores the program writes, settings.ini and the key store, against a writer
// killed in the middle of a write and against two copies of the program writing at once.
// A reader must always find the old or the new value, whole: never a failure, never a
// mixture, never nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "identity/data_folder.h"
#include "identity/ini_store.h"
#include "localisation/language_choice.h"
#include "platform/failure.h"
#include "platform/utf.h"
#include "services/key_store.h"

namespace pelmark {
namespace {

using services::KeyStore;
using Reader = std::function<std::optional<std::u16string>()>;
using Writer = std::function<void(const std::u16string& value)>;

class Folder {
public:
    Folder() {
        std::string pattern = ::testing::TempDir() + "pelmark-store-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

/// Forks a copy that writes `values` in turn for `rounds` rounds (forever when 0). Before
/// its first write it sends one byte down `ready` (when given). It ends with status 0, or
/// 1 when a write raised.
pid_t StartWriter(const Writer& write, const std::vector<std::u16string>& values, int rounds,
                  int ready = -1) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (ready >= 0) {
        const char byte = 1;
        if (::write(ready, &byte, 1) != 1) ::_exit(2);
    }
    try {
        for (int round = 0; rounds == 0 || round < rounds; ++round) {
            for (const std::u16string& value : values) write(value);
        }
    } catch (...) {
        ::_exit(1);
    }
    ::_exit(0);
}

int ExitStatus(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Store {
    const char* name;
    Writer write;
    Reader read;
    /// Two values long enough that a write takes a while; the first is there at the start.
    std::u16string first;
    std::u16string second;
};

/// The key store's value "Value" under `root`.
Store KeyStoreUnder(const std::filesystem::path& root) {
    const KeyStore key = KeyStore::OpenOrCreate(root, u"Korvane\\Faults");
    return {"key store", [key](const std::u16string& value) { key.WriteString(u"Value", value); },
            [key] { return key.ReadString(u"Value"); }, std::u16string(100000, u'a') + u"1",
            std::u16string(70000, u'\u00e9') + u"2"};
}

/// The language choice in settings.ini, read the way the program opens it at start.
Store SettingsIn(const std::filesystem::path& folder) {
    const std::string path = (folder / "settings.ini").string();
    // Other sections fill the file so that each replacement writes a fair amount.
    std::string other = "[Other]\r\n";
    for (int i = 0; i < 2000; ++i) other += "Key" + std::to_string(i) + "=some value\r\n";
    std::ofstream(path, std::ios::binary) << other;
    return {"settings.ini",
            [path](const std::u16string& value) { StoreLanguageChoice(path, value); },
            [path]() -> std::optional<std::u16string> {
                const std::unique_ptr<IniStore> store = OpenSettingsStore(path);
                return StoredLanguageChoice(*store);
            },
            u"German.lang.txt", u"Fran\u00e7ais.lang.txt"};
}

class StoreFaultTest : public ::testing::TestWithParam<int> {
protected:
    Store MakeStore() const {
        return GetParam() == 0 ? KeyStoreUnder(folder.path()) : SettingsIn(folder.path());
    }
    Folder folder;
};

TEST_P(StoreFaultTest, WriterKilledMidWriteLeavesOldOrNewValue) {
    const Store store = MakeStore();
    SCOPED_TRACE(store.name);
    store.write(store.first);
    std::mt19937 random(12345);
    for (int round = 0; round < 40; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t writer = StartWriter(store.write, {store.second, store.first}, 0, ready[1]);
        ASSERT_GT(writer, 0);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        // Somewhere inside the first few writes: before, during or after a replacement.
        ::usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
        ::kill(writer, SIGKILL);
        ASSERT_EQ(ExitStatus(writer), -1);  // killed, not ended by a failure

        const std::optional<std::u16string> value = store.read();
        ASSERT_TRUE(value == store.first || value == store.second)
            << "round " << round << ": "
            << (value ? Utf16ToUtf8(value->substr(0, 40)) : std::string("(missing)"));
    }
    // What the killed writers left behind does not stand in the way of the next write.
    store.write(store.second);
    EXPECT_EQ(store.read(), store.second);
}

TEST_P(StoreFaultTest, TwoCopiesWritingAtOnceNeverTearTheValue) {
    const Store store = MakeStore();
    SCOPED_TRACE(store.name);
    store.write(store.first);
    const pid_t one = StartWriter(store.write, {store.first, store.second}, 100);
    const pid_t two = StartWriter(store.write, {store.second, store.first}, 100);
    ASSERT_GT(one, 0);
    ASSERT_GT(two, 0);
    // Read while both write, until both have ended.
    std::set<std::string> wrong;
    int reads = 0;
    for (int ended = 0; ended < 2;) {
        const std::optional<std::u16string> value = store.read();
        ++reads;
        if (value != store.first && value != store.second)
            wrong.insert(value ? Utf16ToUtf8(value->substr(0, 40)) : "(missing)");
        int status = 0;
        while (::waitpid(-1, &status, WNOHANG) > 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "a writer failed: status " << status;
            ++ended;
        }
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " kinds of wrong value in " << reads
                               << " reads, e.g. " << *wrong.begin();
    const std::optional<std::u16string> last = store.read();
    EXPECT_TRUE(last == store.first || last == store.second);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreFaultTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "KeyStore" : "SettingsIni");
                         });

/// Runs `step` in a forked copy that an alarm ends after `seconds`; the copy's exit
/// status, or -1 when a signal (the alarm among them) ended it.
int RunBounded(const std::function<int()>& step, unsigned seconds) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(seconds);
        int code = 3;
        try {
            code = step();
        } catch (...) {
        }
        ::_exit(code);
    }
    return ExitStatus(pid);
}

/// Files that are no text file at all, standing where settings.ini belongs.
struct SpecialFile {
    const char* name;
    std::function<void(const std::string& path)> make;
};

const SpecialFile kSpecialFiles[] = {
    // Nobody ever writes into it: opening it for reading must not wait for a writer.
    {"FIFO", [](const std::string& path) { ::mkfifo(path.c_str(), 0644); }},
    // Never ends: reading it whole would never finish.
    {"link to /dev/zero", [](const std::string& path) { ::symlink("/dev/zero", path.c_str()); }},
};

TEST(SettingsFileTest, SpecialFilesOpenAsAnEmptyStoreWithoutWaiting) {
    for (const SpecialFile& special : kSpecialFiles) {
        SCOPED_TRACE(special.name);
        Folder folder;
        const std::string path = (folder.path() / "settings.ini").string();
        special.make(path);
        const int status = RunBounded(
            [&path] {
                const std::unique_ptr<IniStore> store = OpenSettingsStore(path);
                return store->SectionExists(u"Language") ? 1 : 0;
            },
            20);
        EXPECT_EQ(status, 0);
    }
    // A zero byte ends the text; bytes that are no UTF-8 make the store start afresh.
    const struct {
        const char* name;
        std::string bytes;
        std::u16string choice;
        bool kept;
    } kContents[] = {
        {"zero byte", std::string("[Language]\r\nFile=A\0B.lang.txt\r\n", 31), u"A", true},
        {"binary", std::string("[Language]\r\nFile=A\r\n\0\xFF\xFE\x01", 24), u"", false},
    };
    for (const auto& content : kContents) {
        SCOPED_TRACE(content.name);
        Folder folder;
        const std::string path = (folder.path() / "settings.ini").string();
        std::ofstream(path, std::ios::binary) << content.bytes;
        EXPECT_EQ(StoredLanguageChoice(*OpenSettingsStore(path)), content.choice);
        EXPECT_EQ(std::filesystem::exists(path), content.kept);
    }
}

TEST(SettingsFileTest, StoringTheChoiceOverASpecialFileEndsWithoutWaiting) {
    for (const SpecialFile& special : kSpecialFiles) {
        SCOPED_TRACE(special.name);
        Folder folder;
        const std::string path = (folder.path() / "settings.ini").string();
        special.make(path);
        // Either the choice replaces the special file or a failure says why it cannot.
        const int status = RunBounded(
            [&path] {
                try {
                    StoreLanguageChoice(path, u"German.lang.txt");
                } catch (const Failure&) {
                    return 0;
                }
                return StoredLanguageChoice(*OpenSettingsStore(path)) == u"German.lang.txt" ? 0 : 1;
            },
            20);
        EXPECT_EQ(status, 0);
    }
}

TEST(KeyStoreFileTest, StrayValueFilesReadAsMissingWithoutWaiting) {
    Folder folder;
    const KeyStore key = KeyStore::OpenOrCreate(folder.path(), u"Korvane\\Faults");
    const std::string valueFile = (key.Folder() / "Value.value").string();

    // A well-formed value of 9 MiB: more than the store ever writes, so it is not read.
    const std::string huge(9u << 20, 'h');
    std::ofstream(valueFile, std::ios::binary) << "PELMARK-VALUE 1\nREG_SZ\n"
                                               << huge.size() << '\n'
                                               << huge;
    EXPECT_EQ(key.ReadString(u"Value"), std::nullopt);

    for (const SpecialFile& special : kSpecialFiles) {
        SCOPED_TRACE(special.name);
        std::filesystem::remove(valueFile);
        special.make(valueFile);
        EXPECT_EQ(RunBounded([&key] { return key.ReadString(u"Value") ? 1 : 0; }, 20), 0);
        // A write puts a real value in its place.
        key.WriteString(u"Value", u"replaced");
        EXPECT_EQ(key.ReadString(u"Value"), u"replaced");
    }
}

}  // namespace
}  // namespace pelmark
