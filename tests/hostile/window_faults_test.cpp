// The main window and pelmark-filter against faults from outside: an update check whose
// server never answers, a file the user may not read, and a path holding a line break and
// quotes. Each ends in the result or in a message whose exact text is checked.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "filter/results/line_store.h"
#include "services/service_windows.h"
#include "shell/app_form.h"
#include "shell/result_view.h"
#include "support/qt_print.h"
#include "support/recording_desktop.h"
#include "support/run_wait.h"
#include "support/temp_file.h"
#include "support/test_server.h"

extern char** environ;

namespace pelmark {
namespace {

using Box = std::pair<QString, QString>;  // caption, text
using pelmark::testing::ReadAll;
using pelmark::testing::SharedServer;

constexpr uid_t kNobody = 65534;

std::string MakeFolder() {
    std::string pattern = ::testing::TempDir() + "pelmark-faults-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    ::chmod(pattern.c_str(), 0755);
    return pattern;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

QStringList ViewLines(const TAppForm& form) {
    QStringList lines;
    const LineStore& store = form.SynEdit1->Lines();
    for (std::size_t i = 0; i < store.Count(); ++i)
        lines << QString::fromStdU16String(store.Line(i));
    return lines;
}

/// The window with failure boxes recorded instead of shown, and no update check.
struct RecordingForm {
    RecordingForm() {
        form.updateCheckTick = [] {};
    }

    /// The boxes one run of the file named `path` shows.
    std::vector<Box> Run(const std::string& path) {
        desktop.messages.clear();
        form.DosyaYukle(QString::fromStdString(path));  // unlocks the Filter button
        form.ButtonStart->click();                      // through the handler that shows failures
        testing::WaitForRunEnd(form);
        std::vector<Box> boxes;
        for (const auto& message : desktop.messages)
            boxes.emplace_back(message.caption, message.text);
        return boxes;
    }

    testing::RecordingDesktop desktop;  // in place before the window is made
    TAppForm form;
};

struct ToolOutcome {
    int status = -1;
    std::string out;
    std::string err;
};

/// The pelmark-filter to run: the build's, or the copy a rerun as another user was given.
std::string FilterProgram() {
    const char* copy = std::getenv("PELMARK_TEST_FILTER_COPY");
    return copy && *copy ? copy : PELMARK_FILTER_EXE;
}

/// pelmark-filter with an empty pattern and `path` as its one FILE, no shell in between.
ToolOutcome RunFilterTool(const std::string& path) {
    const std::string folder = MakeFolder();
    const std::string outPath = folder + "/out";
    const std::string errPath = folder + "/err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0600);
    std::string program = FilterProgram();
    std::string argument = path;
    std::string empty;
    std::string pattern = "-e";
    char* argv[] = {program.data(), pattern.data(), empty.data(), argument.data(), nullptr};
    pid_t pid = -1;
    ToolOutcome outcome;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    outcome.out = ReadAll(outPath);
    outcome.err = ReadAll(errPath);
    std::filesystem::remove_all(folder);
    return outcome;
}

/// Runs the current test again in a copy of this program that has dropped root for the
/// unprivileged user: root reads every file, whatever its permissions say. The copy, and
/// one of pelmark-filter, lie in a folder of that user's, as the build tree may be where
/// only root may go. Returns the copy's output; its exit status must be 0.
std::string RunThisTestUnprivileged(int& status) {
    const std::string home = MakeFolder();
    const std::string program = home + "/window_faults";
    const std::string filterCopy = home + "/pelmark-filter";
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"/proc/self/exe", program},
                                   {PELMARK_FILTER_EXE, filterCopy}}) {
        std::error_code error;
        std::filesystem::copy_file(from, to, error);
        if (error || ::chmod(to.c_str(), 0755) != 0) return "copying " + from + " failed";
    }
    if (::chown(home.c_str(), kNobody, kNobody) != 0) return "chown failed";
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const std::string log = home + "/log";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(3);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        ::setenv("TMPDIR", home.c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("PELMARK_TEST_FILTER_COPY", filterCopy.c_str(), 1);
        ::execl(program.c_str(), "window_faults", filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(4);
    }
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const std::string output = ReadAll(log);
    std::filesystem::remove_all(home);
    return output;
}

TEST(WindowFaultTest, UnreadableFileEndsInTheSystemMessage) {
    if (::geteuid() == 0) {
        int status = -1;
        const std::string output = RunThisTestUnprivileged(status);
        EXPECT_EQ(status, 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
        return;
    }
    const std::string folder = MakeFolder();
    const std::string locked = folder + "/locked.txt";
    WriteFile(locked, "secret\n");
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    const std::string message = "Cannot open file \"" + locked + "\". Permission denied.";

    const ToolOutcome tool = RunFilterTool(locked);
    EXPECT_EQ(tool.status, 2);
    EXPECT_EQ(tool.out, "");
    EXPECT_EQ(tool.err, "pelmark-filter: " + message + "\n");

    RecordingForm window;
    EXPECT_EQ(window.Run(locked), (std::vector<Box>{{"Pelmark", QString::fromStdString(message)}}));
    EXPECT_EQ(window.form.SynEdit1->Lines().Count(), 0u);
    std::filesystem::remove_all(folder);
}

TEST(WindowFaultTest, PathWithLineBreakAndQuotesIsUsedAsItIs) {
    const std::string folder = MakeFolder();
    const std::string awkward = folder + "/it's \"quoted\"\nsecond line.txt";
    const std::string missing = folder + "/\"gone\"\r\n'too'.txt";
    WriteFile(awkward, "one\ntwo\n");

    const ToolOutcome found = RunFilterTool(awkward);
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.out, "one\ntwo\n");
    EXPECT_EQ(found.err, "");
    const ToolOutcome gone = RunFilterTool(missing);
    EXPECT_EQ(gone.status, 2);
    EXPECT_EQ(gone.err,
              "pelmark-filter: Cannot open file \"" + missing + "\". No such file or directory.\n");

    RecordingForm window;
    EXPECT_EQ(window.Run(awkward), std::vector<Box>{});
    EXPECT_EQ(window.form.Edit1->text().toStdString(), awkward);
    EXPECT_EQ(ViewLines(window.form), QStringList({"one", "two"}));
    EXPECT_EQ(
        window.Run(missing),
        (std::vector<Box>{{"Pelmark", QString::fromStdString("Cannot open file \"" + missing +
                                                             "\". No such file or directory.")}}));
    std::filesystem::remove_all(folder);
}

// The check waits for a server that never answers on its own thread: meanwhile the window
// takes input and filters a file; afterwards the timer collects the failed check.
TEST(WindowFaultTest, WindowKeepsWorkingWhileTheUpdateCheckHangs) {
    SharedServer().Reset({{"delay_ms", "600000"}});
    const std::string folder = MakeFolder();
    const std::string file = folder + "/log.txt";
    WriteFile(file, "alpha\nbeta\n");

    services::UpdateCheckEnvironment environment;
    environment.appName = u"Korvane - Pelmark";
    environment.appVersion = u"1.1";
    environment.localeName = [] { return std::u16string(u"de-DE"); };
    environment.machineId = [] { return std::u16string(u"0a1b-2c"); };
    environment.osVersion = [] { return std::u16string(u"Test OS"); };
    environment.todayText = [] { return std::u16string(u"15.12.26"); };
    environment.host = SharedServer().Host();
    environment.storeRoot = folder + "/keys";
    environment.channel.connectTimeoutMs = 5000;
    environment.channel.responseTimeoutMs = 2000;
    environment.channel.extraTrustedCertificates = SharedServer().TrustedCertificate();

    RecordingForm window;
    TAppForm& form = window.form;
    form.updateCheckTick = [&] {
        services::TickUpdateCheck(form.TimerChecker, form.UpdateNotifications1, environment,
                                  services::ServiceWindowEnvironment{});
    };
    const services::UpdateCheckState& state = services::ProcessUpdateCheck();
    // A guard against a test that would otherwise wait forever, not a measurement.
    const QDeadlineTimer guard(120000);

    // The timer's first tick starts the check; wait until its request reached the server.
    while (SharedServer().Requests().empty() && !guard.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(SharedServer().Requests().size(), 1u);
    ASSERT_FALSE(state.CheckFinished.load());

    // The window answers while the check still waits for the reply.
    bool posted = false;
    QTimer::singleShot(0, [&posted] { posted = true; });
    QApplication::processEvents();
    EXPECT_TRUE(posted);
    EXPECT_EQ(window.Run(file), std::vector<Box>{});
    EXPECT_EQ(ViewLines(form), QStringList({"alpha", "beta"}));
    QTest::keyClicks(form.EditContains, "et");
    form.ButtonStart->click();
    testing::WaitForRunEnd(form);
    EXPECT_EQ(ViewLines(form), QStringList({"beta"}));
    EXPECT_FALSE(state.CheckFinished.load());
    EXPECT_FALSE(form.UpdateNotifications1->isEnabled());

    // Both attempts time out; a later tick collects the result and stops the timer.
    while (form.TimerChecker->isActive() && !guard.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(form.TimerChecker->isActive());
    EXPECT_TRUE(form.UpdateNotifications1->isEnabled());
    EXPECT_EQ(services::ServiceErrorLog(),
              u"HTTPS Response:\rRead timed out.\r\rHTTP Response:\rRead timed out.");
    EXPECT_EQ(SharedServer().Requests().size(), 2u);
    EXPECT_TRUE(window.desktop.messages.empty());
    SharedServer().Reset();
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace pelmark
