// pelmark --help and --version answer without a window: they work where no display is.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace pelmark {
namespace {

struct Answer {
    int status = -1;
    std::string out;
};

// Runs the window program with no display of any kind, so that opening a window fails.
Answer RunWithoutDisplay(const std::string& arguments) {
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" +
                                std::string(PELMARK_EXE) + "' " + arguments + " 2>/dev/null";
    Answer answer;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        answer.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return answer;
}

TEST(WindowCommandLine, HelpAndVersionWithoutAWindow) {
    const Answer help = RunWithoutDisplay("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: pelmark [FILE]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    // Among other arguments too, such as a file to open.
    const Answer version = RunWithoutDisplay("some.log --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "pelmark " PELMARK_VERSION "\n");
    EXPECT_EQ(RunWithoutDisplay("--help >/dev/full").status, 2);
}

}  // namespace
}  // namespace pelmark
