// The update check: scrambling, the key store, and whole checks against the loopback
// server over several simulated starts.
#include "services/update_check.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/failure.h"
#include "platform/utf.h"
#include "support/test_folder.h"
#include "support/test_server.h"

namespace pelmark::services {
namespace {

using pelmark::testing::Hex;
using pelmark::testing::SharedServer;

// Tests the update check from its building blocks up: the reversible scrambling of the stored
// address, the key store kept in files, then whole checks. UpdateCheckTest combines a scripted
// server, a fresh store and an environment of fixed answers. Each Start() runs one check on a new
// UpdateCheckState while store and server carry on, so counts and saved values pass from one start
// to the next. Outcomes are read from the state, the store, the server's request list and the
// error log. The last test goes through AdvanceUpdateCheck instead and polls until the check is
// done.
std::filesystem::path FreshFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pelmark-keys-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

TEST(ScrambleTest, RoundTripsAnyText) {
    const std::u16string texts[] = {u"", u"h", u"https://download.example/pelmark?v=1.2&x=%20",
                                    u"\u00e9\u0436\u4e2d\U0001F600", u"\0\x7f"};
    for (const auto& text : texts) {
        const std::u16string scrambled = ScrambleText(text);
        // Two hex digits stand for each UTF-8 byte, not for each character: U+00E9 is one code
        // unit but two bytes, so it takes four digits.
        EXPECT_EQ(scrambled.size(), Utf16ToUtf8(text).size() * 2);
        EXPECT_EQ(UnscrambleText(scrambled), text) << Utf16ToUtf8(text);
        std::u16string lower = scrambled;
        // Adding 32 turns A to F into a to f, so this checks that lower-case digits are read as
        // well.
        for (auto& c : lower) c = (c >= u'A' && c <= u'F') ? c + 32 : c;
        EXPECT_EQ(UnscrambleText(lower), text);
    }
    // Two equal letters give different pairs, so a pair cannot be read without knowing its place
    // in the text.
    EXPECT_NE(ScrambleText(u"aa").substr(0, 2), ScrambleText(u"aa").substr(2, 2));
    EXPECT_NE(ScrambleText(u"url"), u"75726C");  // not the plain bytes
}

TEST(ScrambleTest, BadHexGivesEmptyTextAndAnOddLastDigitIsIgnored) {
    const std::u16string scrambled = ScrambleText(u"https://x");
    EXPECT_EQ(UnscrambleText(scrambled + u"F"), u"https://x");
    // One bad pair after good ones empties the whole result, not just the tail. A space or a minus
    // sign, which a lenient number parser might let through, counts as bad too.
    for (const std::u16string bad : {u"G0", u"0G", u" 0", u"0-", u"\u00e90"}) {
        EXPECT_EQ(UnscrambleText(scrambled + bad), u"") << Utf16ToUtf8(bad);
    }
}

TEST(SettingsKeyTest, NameFollowsAppName) {
    // The upper-case MD5 of the UTF-8 name, one folder under the store's root; the check
    // writes there (UpdateCheckTest reads every value back through this path).
    EXPECT_EQ(UpdateSettingsKeyPath(u"Korvane - Pelmark"), u"701312163364DA4D6B1FE1713C6485D0");
    EXPECT_NE(UpdateSettingsKeyPath(u"Korvane - Pelmark"),
              UpdateSettingsKeyPath(u"Other - Pelmark"));
}

TEST(SettingsKeyTest, StoreLiesWhereLinuxKeepsProgramState) {
    // A null means that the variable is unset. XDG_STATE_HOME wins when it holds an absolute path;
    // unset, empty or relative, it gives way to .local/state under HOME. With neither variable the
    // root is an empty path.
    const struct {
        const char* state;
        const char* home;
        const char* root;
    } cases[] = {
        {"/s/state", "/h/me", "/s/state/pelmark"},
        {nullptr, "/h/me", "/h/me/.local/state/pelmark"},
        {"", "/h/me", "/h/me/.local/state/pelmark"},
        {"relative/state", "/h/me", "/h/me/.local/state/pelmark"},  // not absolute: ignored
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        const pelmark::testing::ScopedEnv state("XDG_STATE_HOME", c.state);
        const pelmark::testing::ScopedEnv home("HOME", c.home);
        EXPECT_EQ(DefaultKeyStoreRoot(), std::filesystem::path(c.root))
            << (c.state ? c.state : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
    // Without a root there is no store, rather than one in the working folder.
    EXPECT_THROW(KeyStore::OpenOrCreate({}, u"K"), Failure);
}

// ----- key store -----

class KeyStoreTest : public ::testing::Test {
protected:
    void TearDown() override { std::filesystem::remove_all(root); }
    // The test framework builds a new fixture for each test, so this gives each one a folder of
    // its own, which TearDown removes.
    std::filesystem::path root = FreshFolder();
};

TEST_F(KeyStoreTest, StoresStringValuesUnderKeyPaths) {
    // The backslash separates the segments, while the slash in "A/B" is part of a name, so the
    // path has four segments and not five.
    const KeyStore key = KeyStore::OpenOrCreate(root, u"Vendor\\Product\\..\\A/B");
    EXPECT_TRUE(std::filesystem::is_directory(key.Folder()));
    // Four segments, ".." and "/" among them escaped: nothing lands outside the root.
    EXPECT_EQ(key.Folder().parent_path().parent_path().parent_path().parent_path(), root);
    const KeyStore settings = key.Subkey(u"Settings");
    // A value that was never written reads as nullopt and one written as empty text reads as
    // empty, so a caller can tell the two apart.
    EXPECT_EQ(settings.ReadString(u"Missing"), std::nullopt);
    settings.WriteString(u"CurrentURL", u"\u00e9\U0001F600 x\r\n");
    settings.WriteString(u"Empty", u"");
    EXPECT_EQ(settings.ReadString(u"CurrentURL"), u"\u00e9\U0001F600 x\r\n");
    EXPECT_EQ(settings.ReadString(u"Empty"), u"");
    settings.WriteString(u"CurrentURL", u"second");
    // Opening the same path again finds the new text, so the values live in the store's files and
    // not in the KeyStore object.
    EXPECT_EQ(KeyStore::OpenOrCreate(root, u"Vendor\\Product\\..\\A/B")
                  .Subkey(u"Settings")
                  .ReadString(u"CurrentURL"),
              u"second");
}

TEST_F(KeyStoreTest, DamagedValuesReadAsMissing) {
    const KeyStore key = KeyStore::OpenOrCreate(root, u"K");
    key.WriteString(u"V", u"hello");
    const auto file = key.Folder() / "V.value";
    std::string whole;
    {
        // The inner block closes the file before the loop below starts to overwrite it.
        std::ifstream in(file, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // One byte short, one byte too many, no header, another type, or a length far beyond the
    // single byte that follows: the reader has to check the whole shape and answer nullopt,
    // neither raising nor returning part of a text.
    const std::string damaged[] = {"",
                                   whole.substr(0, whole.size() - 1),
                                   whole + "x",
                                   "garbage",
                                   "PELMARK-VALUE 1\nREG_DWORD\n1\n5",  // another type
                                   "PELMARK-VALUE 1\nREG_SZ\n9999999999999999999\nx"};
    for (const auto& bytes : damaged) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_EQ(key.ReadString(u"V"), std::nullopt) << bytes;
    }
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);  // not even a file
    EXPECT_EQ(key.ReadString(u"V"), std::nullopt);
}

// Two child processes write the same value 200 times each while the parent reads it, as two
// running copies of the program with one store might. Length and letter both differ between the
// two texts, so a mixture or a cut-off value equals neither.
TEST_F(KeyStoreTest, ConcurrentWritersNeverLeaveATornValue) {
    const KeyStore key = KeyStore::OpenOrCreate(root, u"K");
    const std::u16string first(3000, u'a');
    const std::u16string second(5000, u'b');
    std::vector<pid_t> writers;
    for (const auto* value : {&first, &second}) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The child must not return into the test framework. An exception becomes exit code 1,
            // and ::_exit leaves without running the exit handlers or flushing the buffers copied
            // from the parent.
            int code = 0;
            try {
                for (int i = 0; i < 200; ++i) key.WriteString(u"V", *value);
            } catch (...) {
                code = 1;
            }
            ::_exit(code);
        }
        writers.push_back(pid);
    }
    for (int i = 0; i < 400; ++i) {
        const auto value = key.ReadString(u"V");
        // Until one of the children has finished its first write there is nothing to read.
        if (!value) continue;
        EXPECT_TRUE(*value == first || *value == second);
    }
    for (const pid_t pid : writers) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Both writers have ended by now, so a value must be there; whichever wrote last has won, and
    // either text is right.
    const auto last = key.ReadString(u"V");
    ASSERT_TRUE(last.has_value());
    EXPECT_TRUE(*last == first || *last == second);
    // Only the value file is left: no temporaries.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(key.Folder()), {}), 1);
}

// ----- whole checks -----

constexpr char16_t kAppName[] = u"Korvane - Pelmark";

// Builds a reply of four lines. The default result "1" is accepted; InvalidRepliesChangeNothing
// passes "2" and an empty result to have the reply refused.
std::string CheckReply(const std::string& version, const std::string& url,
                       const std::string& result = "1") {
    return "<version>" + version + "</version>\r\n<url>" + url + "</url>\r\n<notes></notes>\r\n" +
           "<result>" + result + "</result>\r\n";
}

class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server offers 2.0 to a program that calls itself 1.1, so unless a test changes
        // something, a check finds an update.
        SharedServer().Reset({{"body_hex", Hex(CheckReply("2.0", "https://dl.example/p"))}});
        environment.appName = kAppName;
        environment.appVersion = u"1.1";
        environment.localeName = [] { return std::u16string(u"de-DE"); };
        environment.machineId = [] { return std::u16string(u"0a1b-2c"); };
        environment.osVersion = [] {
            return std::u16string(u"Debian 12 (Version 6.1, Build 0, 64-bit Edition)");
        };
        // The lambda reads the member at each call, so a test moves to another day by assigning
        // today between two starts.
        environment.todayText = [this] { return today; };
        environment.host = SharedServer().Host();
        environment.storeRoot = root;
        environment.channel.extraTrustedCertificates = SharedServer().TrustedCertificate();
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    /// One start of the program: a fresh set of results, one check.
    UpdateCheckState& Start() {
        // The states are held by pointer so that they stay in place when the vector grows; a
        // reference returned by an earlier Start() remains valid.
        states.push_back(std::make_unique<UpdateCheckState>());
        RunUpdateCheck(environment, *states.back());
        // RunUpdateCheck does the whole check before it returns, so the finished mark must be set
        // already.
        EXPECT_TRUE(states.back()->CheckFinished.load());
        return *states.back();
    }
    // Opens the store afresh on each call and creates it if need be, so a test can put values in
    // before the first start or after wiping the root.
    KeyStore Settings() {
        return KeyStore::OpenOrCreate(root, UpdateSettingsKeyPath(kAppName)).Subkey(u"Settings");
    }
    std::optional<std::u16string> Value(std::u16string_view name) {
        return Settings().ReadString(name);
    }

    std::filesystem::path root = FreshFolder();
    std::u16string today = u"12/15/26";
    UpdateCheckEnvironment environment;
    std::vector<std::unique_ptr<UpdateCheckState>> states;
};

TEST_F(UpdateCheckTest, ValidReplyIsStoredAndOffersTheUpdate) {
    const UpdateCheckState& state = Start();
    EXPECT_TRUE(state.UpdateAvailable);
    EXPECT_EQ(state.ServerVersion, u"2.0");
    EXPECT_EQ(state.UpdateURL, u"https://dl.example/p");
    EXPECT_EQ(ServiceErrorLog(), u"");
    EXPECT_EQ(Value(u"CurrentVersion"), u"2.0");
    // The address is stored scrambled, while versions, date and count are stored as plain text.
    EXPECT_EQ(Value(u"CurrentURL"), ScrambleText(u"https://dl.example/p"));
    EXPECT_EQ(Value(u"InstalledVersion"), u"1.1");
    EXPECT_EQ(Value(u"LastUpdateCheck"), u"12/15/26");
    EXPECT_EQ(Value(u"LastUpdateCheckCount"), u"1");
    const auto requests = SharedServer().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].scheme, "https");
    EXPECT_EQ(requests[0].path, "/php/check2.php");
    // The fields go out in a fixed order. In the system text the brackets and the comma become
    // %28, %29 and %2C.
    EXPECT_EQ(requests[0].body,
              "cmd=check&appname=Korvane+-+Pelmark&version=1.1"
              "&os=Debian+12+%28Version+6.1%2C+Build+0%2C+64-bit+Edition%29"
              "&local=de-DE&guid=0a1b-2c");
}

TEST_F(UpdateCheckTest, SixStartsOnOneDayContactFiveTimesAndNotifyThree) {
    std::vector<bool> notices;
    std::vector<size_t> contacts;
    for (int start = 0; start < 6; ++start) {
        notices.push_back(Start().UpdateAvailable);
        contacts.push_back(SharedServer().Requests().size());
    }
    // The stored count decides both: starts 1 to 3 contact the server and notify, starts 4 and 5
    // contact it without a notice, and start 6 finds the count at 5 and sends nothing, so the
    // count stays there.
    EXPECT_EQ(notices, (std::vector<bool>{true, true, true, false, false, false}));
    EXPECT_EQ(contacts, (std::vector<size_t>{1, 2, 3, 4, 5, 5}));
    EXPECT_EQ(Value(u"LastUpdateCheckCount"), u"5");
    // Another date text (a new day, or the same day in another short format) starts over.
    today = u"15.12.26";
    EXPECT_TRUE(Start().UpdateAvailable);
    EXPECT_EQ(SharedServer().Requests().size(), 6u);
    EXPECT_EQ(Value(u"LastUpdateCheckCount"), u"1");
}

TEST_F(UpdateCheckTest, ShowUpdateValueGovernsContactAndNotice) {
    struct Case {
        std::optional<std::u16string> stored;
        int value;
        bool contacted;
        bool notice;
    };
    // "0" stops the check before any contact. A missing value and the unreadable "x" both count as
    // 1. With "2" the server is asked and its answer stored, but no notice is offered.
    const Case cases[] = {
        {u"0", 0, false, false}, {std::nullopt, 1, true, true}, {u"1", 1, true, true},
        {u"2", 2, true, false},  {u"x", 1, true, true},
    };
    for (const auto& c : cases) {
        // With one store for all cases the day's count would carry over: "x" would be the fourth
        // contact of the day and get no notice.
        std::filesystem::remove_all(root);
        SharedServer().Reset({{"body_hex", Hex(CheckReply("2.0", "https://dl.example/p"))}});
        if (c.stored) Settings().WriteString(u"ShowUpdate", *c.stored);
        // The old address shows where UpdateURL came from: the store when nothing was sent, the
        // reply otherwise.
        Settings().WriteString(u"CurrentURL", ScrambleText(u"https://old.example"));
        UpdateCheckState& state = Start();
        const auto label = c.stored ? Utf16ToUtf8(*c.stored) : "missing";
        EXPECT_EQ(state.ShowUpdateValue, c.value) << label;
        EXPECT_EQ(SharedServer().Requests().size(), c.contacted ? 1u : 0u) << label;
        EXPECT_EQ(state.UpdateAvailable, c.notice) << label;
        EXPECT_EQ(state.UpdateURL, c.contacted ? u"https://dl.example/p" : u"https://old.example");
        EXPECT_EQ(Value(u"CurrentVersion").has_value(), c.contacted) << label;
        // A start without contact must not use up one of the day's checks, so no date is recorded.
        if (!c.contacted) {
            EXPECT_EQ(Value(u"LastUpdateCheck"), std::nullopt);
        }
    }
}

TEST_F(UpdateCheckTest, OnlyAnotherNumericVersionIsOffered) {
    struct Case {
        std::string version;
        bool notice;
    };
    // The offered version need not be newer: 1.0 is offered to 1.1 because it differs. 1.10 is not
    // the same as 1.1, as it would be if read as a decimal number. Text with a letter, empty text
    // and 99999.99999 bring no notice.
    const Case cases[] = {{"1.0", true}, {"2.0", true},  {"1.1", false},        {"1.1a", false},
                          {"", false},   {"1.10", true}, {"99999.99999", false}};
    for (const auto& c : cases) {
        std::filesystem::remove_all(root);
        SharedServer().Reset({{"body_hex", Hex(CheckReply(c.version, "https://dl.example/p"))}});
        EXPECT_EQ(Start().UpdateAvailable, c.notice) << c.version;
        // Storing and offering are separate decisions: the version text is saved as received even
        // when it brings no notice.
        EXPECT_EQ(Value(u"CurrentVersion"), Utf8ToUtf16Lossy(c.version)) << c.version;
    }
}

TEST_F(UpdateCheckTest, InvalidRepliesChangeNothing) {
    // The refused replies are an error text, an otherwise valid reply with ERROR in front, one
    // without the result line, two with a result of "2" or nothing, and one whose result tag has a
    // capital letter.
    const std::string replies[] = {
        "ERROR: unknown application",
        "ERROR" + CheckReply("2.0", "https://new.example"),
        "<version>2.0</version>\r\n<url>https://new.example</url>\r\n<notes></notes>",
        CheckReply("2.0", "https://new.example", "2"),
        CheckReply("2.0", "https://new.example", ""),
        "<version>2.0</version>\n<url>https://new.example</url>\n\n<Result>1</Result>",
    };
    for (const auto& reply : replies) {
        std::filesystem::remove_all(root);
        Settings().WriteString(u"CurrentVersion", u"1.5");
        Settings().WriteString(u"CurrentURL", ScrambleText(u"https://old.example"));
        SharedServer().Reset({{"body_hex", Hex(reply)}});
        const UpdateCheckState& state = Start();
        EXPECT_FALSE(state.UpdateAvailable) << reply;
        // Without a valid reply the state keeps the address saved by an earlier check, so the link
        // still has a target.
        EXPECT_EQ(state.UpdateURL, u"https://old.example") << reply;
        EXPECT_EQ(state.ServerVersion, u"") << reply;
        EXPECT_EQ(ServiceErrorLog(), kInvalidServerResponse) << reply;
        EXPECT_EQ(Value(u"CurrentVersion"), u"1.5") << reply;
        EXPECT_EQ(Value(u"CurrentURL"), ScrambleText(u"https://old.example")) << reply;
        // The server was contacted, so the refused reply still counts towards the day's limit.
        EXPECT_EQ(Value(u"LastUpdateCheckCount"), u"1") << reply;
    }
}

// An empty address in a valid reply is taken at its word and replaces the old one. Scrambling
// empty text gives no digits, so the stored value is empty too.
TEST_F(UpdateCheckTest, EmptyUrlLineIsStoredEmpty) {
    Settings().WriteString(u"CurrentURL", ScrambleText(u"https://old.example"));
    SharedServer().Reset({{"body_hex", Hex(CheckReply("2.0", ""))}});
    const UpdateCheckState& state = Start();
    EXPECT_TRUE(state.UpdateAvailable);
    EXPECT_EQ(state.UpdateURL, u"");
    EXPECT_EQ(Value(u"CurrentURL"), u"");
}

TEST_F(UpdateCheckTest, SecureFailureFallsBackToPlainAndClearsTheLog) {
    // The failing locale lookup does not end the check: the request goes out without its "local"
    // field and the problem is put in the log. The plain reply that follows clears the log, so the
    // update is still offered.
    environment.localeName = []() -> std::u16string { throw Failure(u"no locale"); };
    SharedServer().Reset(
        {{"body_hex", Hex(CheckReply("2.0", "https://dl.example/p"))}, {"tls", "untrusted"}});
    const UpdateCheckState& state = Start();
    EXPECT_TRUE(state.UpdateAvailable);
    EXPECT_EQ(ServiceErrorLog(), u"");
    const auto requests = SharedServer().Requests();
    ASSERT_EQ(requests.size(), 1u);  // the secure attempt never got past the handshake
    EXPECT_EQ(requests[0].scheme, "http");
    EXPECT_EQ(requests[0].body,
              "cmd=check&appname=Korvane+-+Pelmark&version=1.1"
              "&os=Debian+12+%28Version+6.1%2C+Build+0%2C+64-bit+Edition%29&guid=0a1b-2c");
}

TEST_F(UpdateCheckTest, ReportedProblemBeforeASecureReplyKeepsTheReplyUnused) {
    environment.localeName = []() -> std::u16string { throw Failure(u"no locale"); };
    // The secure attempt succeeds at once, so nothing clears the locale problem from the log, and
    // while the log holds an entry the reply is neither stored nor offered. Compare the test
    // above, where the fallback clears it.
    const UpdateCheckState& state = Start();
    EXPECT_EQ(ServiceErrorLog(), u"Error: LocaleName2 problem!");
    EXPECT_FALSE(state.UpdateAvailable);
    EXPECT_EQ(Value(u"CurrentVersion"), std::nullopt);
}

TEST_F(UpdateCheckTest, BothAttemptsFailingAreLoggedAndStillCount) {
    // The first key breaks the secure attempt, the second makes the plain one end in an error
    // status.
    SharedServer().Reset({{"tls", "close"}, {"http.status", "500"}});
    const UpdateCheckState& state = Start();
    EXPECT_FALSE(state.UpdateAvailable);
    const std::u16string log = ServiceErrorLog();
    // The log keeps the attempts in the order they were made, each under its own heading and
    // parted by two carriage returns. The wording of the secure failure is left open; the plain
    // one must be the status line.
    EXPECT_TRUE(log.starts_with(u"HTTPS Response:\r")) << Utf16ToUtf8(log);
    EXPECT_TRUE(log.ends_with(u"\r\rHTTP Response:\rHTTP/1.1 500 Internal Server Error"))
        << Utf16ToUtf8(log);
    EXPECT_EQ(Value(u"LastUpdateCheckCount"), u"1");
    EXPECT_EQ(Value(u"CurrentVersion"), std::nullopt);
}

TEST_F(UpdateCheckTest, UnusableKeyStoreStillChecks) {
    // A file now occupies the name of the settings folder, so the folder cannot be created and the
    // store cannot be opened.
    std::ofstream(root / Utf16ToUtf8(UpdateSettingsKeyPath(kAppName)))
        << "a file where a folder belongs";
    const UpdateCheckState& state = Start();
    EXPECT_FALSE(state.UpdateSettingsKey.has_value());
    EXPECT_EQ(ServiceErrorLog(), u"Error: Registry open problem!");
    // The request is still sent, but the entry in the log keeps its answer from being offered, as
    // with the locale problem.
    EXPECT_FALSE(state.UpdateAvailable);
    EXPECT_EQ(SharedServer().Requests().size(), 1u);
}

TEST_F(UpdateCheckTest, TimerStartsOneCheckAndReportsWhenItHasFinished) {
    Settings().WriteString(u"ShowUpdate", u"0");
    UpdateCheckState state;
    bool checkStarted = false;
    // The caller keeps checkStarted and passes it at each tick. The first call sets it and starts
    // the check; later calls find it set and look whether the check has finished.
    const UpdateCheckProgress first = AdvanceUpdateCheck(checkStarted, environment, state);
    EXPECT_TRUE(checkStarted);
    EXPECT_FALSE(first.disableTimer);
    UpdateCheckProgress outcome;
    // The check may still be using environment and state, which are passed by reference, so the
    // test must not leave before the end is reported.
    while (!outcome.disableTimer) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        outcome = AdvanceUpdateCheck(checkStarted, environment, state);
    }
    EXPECT_TRUE(outcome.enableMenuItem);
    // The stored "0" comes back as a request to clear the menu item's mark, so that the menu shows
    // the saved setting.
    EXPECT_TRUE(outcome.uncheckMenuItem);
    EXPECT_FALSE(outcome.showNotice);
    EXPECT_TRUE(SharedServer().Requests().empty());

    // The menu item switches notifications back on for the next start.
    EXPECT_TRUE(SwitchUpdateNotifications(false, state));
    // The first argument is the setting so far and the return value the new one: false becomes
    // true and "1" is stored, then true becomes false and "0" is stored.
    EXPECT_EQ(Value(u"ShowUpdate"), u"1");
    EXPECT_FALSE(SwitchUpdateNotifications(true, state));
    EXPECT_EQ(Value(u"ShowUpdate"), u"0");
}

}  // namespace
}  // namespace pelmark::services
