// Choosing the data folder and opening the settings store in it.
#include "identity/data_folder.h"

#include <gtest/gtest.h>

#include "identity/identity.h"
#include "platform/failure.h"
#include "platform/text_lines.h"
#include "platform/utf.h"
#include "support/test_folder.h"

namespace pelmark {
namespace {

using testing::Exists;
using testing::ReadBytes;
using testing::ScopedEnv;
using testing::TestFolder;

// Nobody, not even the superuser, can create a file here.
constexpr char kUnwritableFolder[] = "/proc";

// The tests work on real files in two separate temporary folders, one in the role of the user's
// home and one of the installed program. XDG_CONFIG_HOME points into the first, so a per-user data
// folder is created there and not in the settings of whoever runs the tests. The config folder
// itself is made up front, because the per-user folder is not created when its parent is missing.
class DataFolderTest : public ::testing::Test {
protected:
    DataFolderTest() : config_("XDG_CONFIG_HOME", (home_ / "config").c_str()) {
        std::filesystem::create_directories(home_ / "config");
        std::filesystem::create_directories(program_ / "bin");
    }
    // Declared before config_: members are initialised in declaration order, and config_ takes its
    // value from the path of home_.
    TestFolder home_;
    TestFolder program_;
    ScopedEnv config_;
};

TEST_F(DataFolderTest, AWritableProgramFolderIsTheDataFolderAndKeepsNoProbe) {
    const std::string bin = program_ / "bin";
    // The same folder with and without a trailing slash must give one spelling, ending in exactly
    // one slash, since callers append file names to the result.
    for (const std::string& given : {bin, bin + "/"}) {
        EXPECT_TRUE(IsFolderWritable(given)) << given;
        EXPECT_EQ(ChooseDataFolder(given, u"KORVANE", u"Pelmark"), bin + "/");
    }
    EXPECT_FALSE(Exists(bin + "/chk.tmp"));
    // Choosing the program folder must not leave an unused per-user folder behind.
    EXPECT_FALSE(Exists(home_ / "config/KORVANE"));
}

TEST_F(DataFolderTest, ALeftoverProbeMeansNotWritableAndStaysUntouched) {
    // The writability check creates and removes a file of this name. One that is there already
    // makes the check fail, so the choice falls to the per-user folder even though bin itself
    // could be written.
    const std::string leftover = program_.Write("bin/chk.tmp", "left from a crash");
    EXPECT_FALSE(IsFolderWritable(program_ / "bin"));
    EXPECT_EQ(ChooseDataFolder(program_ / "bin", u"KORVANE", u"Pelmark"),
              home_ / "config/KORVANE/Pelmark/");
    EXPECT_EQ(ReadBytes(leftover), "left from a crash");
}

TEST_F(DataFolderTest, AnUnwritableProgramFolderUsesThePerUserFolderOnEveryStart) {
    ASSERT_FALSE(IsFolderWritable(kUnwritableFolder));
    const std::string expected = home_ / "config/KORVANE/Pelmark/";
    EXPECT_EQ(ChooseDataFolder(kUnwritableFolder, u"KORVANE", u"Pelmark"), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    // A second start finds the folders there and uses them.
    std::ofstream(expected + "keep.txt") << "kept";
    EXPECT_EQ(ChooseDataFolder(kUnwritableFolder, u"KORVANE", u"Pelmark"), expected);
    EXPECT_EQ(ReadBytes(expected + "keep.txt"), "kept");
}

TEST_F(DataFolderTest, WithoutXdgConfigHomeThePerUserFolderIsUnderHome) {
    // Replaces the fixture's value for this test. HOME is redirected as well, so the fallback path
    // also stays inside the temporary folder.
    ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", home_.path().c_str());
    std::filesystem::create_directories(home_ / ".config");
    EXPECT_EQ(ChooseDataFolder(kUnwritableFolder, u"ACME", u"Text Tool"),
              home_ / ".config/ACME/Text Tool/");
    EXPECT_TRUE(std::filesystem::is_directory(home_ / ".config/ACME/Text Tool"));
}

TEST_F(DataFolderTest, FailingToCreateThePerUserFolderStillNamesIt) {
    // Two levels are missing above the company folder. The path is still returned, but nothing is
    // created, not even the first missing level, so a caller learns of the problem only when it
    // uses the folder.
    ScopedEnv config("XDG_CONFIG_HOME", (home_ / "absent/deeper").c_str());
    EXPECT_EQ(ChooseDataFolder(kUnwritableFolder, u"KORVANE", u"Pelmark"),
              home_ / "absent/deeper/KORVANE/Pelmark/");
    EXPECT_FALSE(Exists(home_ / "absent"));
}

TEST_F(DataFolderTest, TheSettingsStoreReadsUtf8WithAnyLineBreak) {
    // One file mixes a byte order mark with CR, CRLF and LF line ends. The literal is split after
    // \x9F and \x9C because a hex escape takes in every hex digit that follows, so the "e" and the
    // "be" would otherwise become part of the number.
    const std::string path = program_.Write("settings.ini",
                                            "\xEF\xBB\xBF[Window]\rWidth=684\r\n; a comment\n"
                                            "Name=Gr\xC3\xBC\xC3\x9F"
                                            "e\nwidth=1\n"
                                            "[window]\nHeight=473\n"
                                            "[\xC3\x9C"
                                            "ber]\nSize=1");
    IniStore store(path);
    EXPECT_TRUE(store.SectionExists(u"WINDOW"));
    // Names match without regard to case beyond ASCII too: the file has a capital Ü, the query a
    // small one.
    EXPECT_TRUE(store.SectionExists(u"über"));
    EXPECT_EQ(store.ReadString(u"window", u"WIDTH", u"?"), u"684");  // the first one counts
    EXPECT_EQ(store.ReadString(u"Window", u"Name", u"?"), u"Grüße");
    // Height stands under the second heading, [window], which continues [Window] and does not
    // replace it.
    EXPECT_EQ(store.ReadString(u"Window", u"Height", u"?"), u"473");
    EXPECT_EQ(store.ReadString(u"ÜBER", u"size", u"?"), u"1");
    EXPECT_EQ(store.ReadString(u"Other", u"Width", u"?"), u"?");
}

TEST_F(DataFolderTest, AnUnreadableSettingsFileIsDeletedAndTheStoreOpensEmpty) {
    // The byte FF never occurs in UTF-8, and C3 announces a second byte that the file no longer
    // has. The UTF-16 case gives its length, 8, because its text contains zero bytes at which a
    // plain literal would end.
    const struct {
        const char* name;
        std::string bytes;
    } kCases[] = {
        {"invalid UTF-8", "[Window]\nWidth=\xFF\n"},
        {"UTF-16", std::string("\xFF\xFE[\0W\0]\0", 8)},
        {"cut-off sequence", "[Window]\nName=\xC3"},
    };
    for (const auto& c : kCases) {
        const std::string path = program_.Write("bin/settings.ini", c.bytes);
        // Constructing the store directly only reports the problem. OpenSettingsStore then meets
        // the same file, deletes it and tries again, which is why the file is written anew for
        // each case.
        EXPECT_THROW(IniStore{path}, Failure) << c.name;
        const auto store = OpenSettingsStore(path);
        EXPECT_FALSE(Exists(path)) << c.name;
        EXPECT_FALSE(store->SectionExists(u"Window")) << c.name;
    }
}

TEST_F(DataFolderTest, AMissingSettingsFileGivesAnEmptyStoreAndCreatesNothing) {
    const std::string path = program_ / "bin/settings.ini";
    const auto store = OpenSettingsStore(path);
    EXPECT_FALSE(store->SectionExists(u""));
    EXPECT_FALSE(Exists(path));
}

TEST_F(DataFolderTest, ASecondFailureOfTheSettingsStoreIsThrown) {
    // A folder by the name of the settings file can be neither read nor deleted.
    const std::string path = program_ / "bin/settings.ini";
    std::filesystem::create_directories(path);
    try {
        OpenSettingsStore(path);
        ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.Message(),
                  u"Cannot open file \"" + Utf8ToUtf16Lossy(path) + u"\". Is a directory");
    }
}

TEST_F(DataFolderTest, TheCreationStepSetsTheDataFolderBeforeTheSettingsCanFail) {
    AppCompany = u"KORVANE";
    AppProduct = u"Pelmark";
    const std::string program = program_.Write("bin/pelmark", "");
    // 80 is a UTF-8 continuation byte without a lead byte, so the first attempt to read the
    // settings fails and the file is deleted.
    program_.Write("bin/settings.ini", "\x80");
    OpenDataFolderAndSettings(program);
    EXPECT_EQ(DataFolder, Utf8ToUtf16Lossy(program_ / "bin/"));
    EXPECT_FALSE(Exists(program_ / "bin/settings.ini"));
    ASSERT_TRUE(SettingsStore);

    std::filesystem::remove_all(program_ / "bin");
    // Now the settings path is a folder, so the second attempt fails too and the step throws.
    std::filesystem::create_directories(program_ / "bin/settings.ini");
    // Cleared so that the last check can pass only if the failing call itself set the folder
    // again.
    DataFolder.clear();
    EXPECT_THROW(OpenDataFolderAndSettings(program), Failure);
    EXPECT_EQ(DataFolder, Utf8ToUtf16Lossy(program_ / "bin/"));
}

}  // namespace
}  // namespace pelmark
