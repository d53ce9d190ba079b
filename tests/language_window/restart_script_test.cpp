// The restart script: its lines, and quoting that lets no character of the program path
// change what the shell runs.
#include "localisation/restart_script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>

#include "platform/failure.h"
#include "platform/utf.h"
#include "support/test_folder.h"

namespace pelmark {
namespace {

// The text is compared whole because the order matters: the wait comes before the program line,
// which gives the old instance a second to end.
TEST(RestartScriptTest, LinesCommentsWaitAndQuotedProgram) {
    EXPECT_EQ(RestartScriptText("/opt/pelmark/pelmark"),
              "#!/bin/sh\n"
              "# This file was created automatically to restart the program.\n"
              "# It is safe to delete this file.\n"
              "sleep 1\n"
              "'/opt/pelmark/pelmark'\n");
    // A relative path cannot turn into an option.
    EXPECT_EQ(RestartScriptText("-x").substr(RestartScriptText("-x").rfind("sleep 1\n") + 8),
              "'./-x'\n");
}

// Between single quotes the shell takes every character literally except the single quote itself.
// That one is written by closing the quotes, adding an escaped quote and opening them again, so
// it's becomes 'it'\''s'. Empty text still needs its pair of quotes to count as a word.
TEST(RestartScriptTest, QuotingKeepsEveryCharacter) {
    struct Case {
        std::string text, quoted;
    };
    const Case cases[] = {
        {"plain", "'plain'"},
        {"with space", "'with space'"},
        {"it's", "'it'\\''s'"},
        {"$HOME `id` $(id) ; & | > \" \\ *", "'$HOME `id` $(id) ; & | > \" \\ *'"},
        {"line\nbreak", "'line\nbreak'"},
        {"", "''"},
    };
    for (const Case& c : cases) EXPECT_EQ(QuoteForShell(c.text), c.quoted) << c.text;
}

/// Runs `script` with /bin/sh and returns its exit status.
int RunShell(const std::string& script) {
    // The script path is only wrapped in quotes here, so it must not contain a single quote
    // itself.
    const std::string command = "/bin/sh '" + script + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code. A shell that was ended by a signal
    // gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RestartScriptTest, TheShellStartsExactlyTheProgramWhateverItsPathHolds) {
    testing::TestFolder folder;
    // A folder name full of characters that mean something to the shell.
    const std::string odd =
        "My Apps; touch INJECTED $(touch INJECTED2) `touch INJECTED3` it's \"x\" *\nline";
    const std::string program = folder.Write(
        odd + "/pelmark", "#!/bin/sh\necho started > \"" + folder.path() + "/started\"\n");
    // The script runs the program by its path, which needs the execute permission.
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    const std::string dataFolder = folder.path() + "/data";
    ASSERT_EQ(::mkdir(dataFolder.c_str(), 0755), 0);

    const std::string script = WriteRestartScript(dataFolder, program);
    EXPECT_EQ(script, dataFolder + "/start.sh");
    EXPECT_EQ(testing::ReadBytes(script), RestartScriptText(program));

    // A touch that slipped through the quoting would create its file in the current folder, so
    // that folder is set to a known one that is checked below.
    ASSERT_EQ(::chdir(dataFolder.c_str()), 0);
    // The shell returns only after the wait and the program have finished, so the marker can be
    // read at once.
    EXPECT_EQ(RunShell(script), 0);
    EXPECT_EQ(testing::ReadBytes(folder / "started"), "started\n");
    for (const char* injected : {"INJECTED", "INJECTED2", "INJECTED3"}) {
        EXPECT_FALSE(testing::Exists(dataFolder + "/" + injected)) << injected;
        EXPECT_FALSE(testing::Exists(folder / injected)) << injected;
    }
    // Leaves the temporary folder, so later tests do not run from inside it.
    ASSERT_EQ(::chdir("/"), 0);
}

TEST(RestartScriptTest, ReplacesAnOldScriptAndReportsAFolderItCannotWrite) {
    testing::TestFolder folder;
    folder.Write("start.sh",
                 "old contents that are much longer than the new script's text "
                 "so that a missing truncation would show ......................");
    // This folder ends in a slash and the missing one below does not. Both forms are accepted, and
    // the message shows exactly one slash before the file name.
    const std::string script = WriteRestartScript(folder.path() + "/", "/bin/true");
    EXPECT_EQ(testing::ReadBytes(script), RestartScriptText("/bin/true"));

    const std::string missing = folder / "no-such-folder";
    try {
        WriteRestartScript(missing, "/bin/true");
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(Utf16ToUtf8(failure.Message()),
                  "Cannot create file \"" + missing + "/start.sh\". No such file or directory");
    }
}

}  // namespace
}  // namespace pelmark
