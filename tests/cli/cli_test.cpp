// pelmark-filter end to end: standard output, exit codes and messages.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "support/temp_file.h"

namespace pelmark {
namespace {

using testing::ReadAll;
using testing::TempFile;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

std::string Quote(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

Outcome RunFilterTool(std::initializer_list<std::string> args) {
    TempFile err;
    std::string command = PELMARK_FILTER_EXE;
    for (const auto& arg : args) command += " " + Quote(arg);
    command += " 2>" + Quote(err.path());
    Outcome outcome;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) outcome.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.err = ReadAll(err.path());
    return outcome;
}

TEST(PelmarkFilter, StreamsKeptLinesAsUtf8) {
    // UTF-16 BE input with a lone surrogate comes out as UTF-8 with U+FFFD.
    const std::string bytes("\xFE\xFF\0a\0\r\0\n\xD8\x00\0b\0\n\0a\0b", 18);
    TempFile file(bytes);
    const Outcome all = RunFilterTool({file.path()});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out, "a\n\xEF\xBF\xBD" "b\nab\n");
    const Outcome some = RunFilterTool({"--contains=B", "--case-sensitive=ends,contains", file.path()});
    EXPECT_EQ(some.status, 1);
    EXPECT_EQ(some.out, "");
}

TEST(PelmarkFilter, CriteriaAndStats) {
    TempFile file("2026-12-01 ERROR connection refused\n2026-12-01 INFO ok\n 2026 x\n");
    const Outcome out = RunFilterTool({"--starts-with=2026", "--lacks= ok", "--regex=error.*REFUSED",
                             "--stats", file.path()});
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.out, "2026-12-01 ERROR connection refused\n");
    EXPECT_NE(out.err.find("Elapsed Time: "), std::string::npos);
    EXPECT_NE(out.err.find("Lines: 1 / 3\n"), std::string::npos);
    // The pattern's own case rule: ticked, it no longer matches.
    EXPECT_EQ(RunFilterTool({"--regex=error", "--case-sensitive=regex", file.path()}).status, 1);
}

TEST(PelmarkFilter, FailuresExitWithTwoAndTheMessage) {
    TempFile file("ok\n");
    const Outcome missing = RunFilterTool({"/nonexistent/x.log"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err,
              "pelmark-filter: Cannot open file \"/nonexistent/x.log\". No such file or directory.\n");
    const Outcome pattern = RunFilterTool({"--regex=a(", file.path()});
    EXPECT_EQ(pattern.status, 2);
    EXPECT_EQ(pattern.err, "pelmark-filter: Error in regular expression at offset 2: missing )\n");
    // The message already ends in a character below "." after the full stop rule.
    TempFile bad(std::string(5000, 'x') + "\nline\n\xFF");
    const Outcome mapping = RunFilterTool({"--encoding=utf-8", bad.path()});
    EXPECT_EQ(mapping.status, 2);
    EXPECT_EQ(mapping.err,
              "pelmark-filter: No mapping for the Unicode character exists in the target "
              "multi-byte code page.\n");
}

TEST(PelmarkFilter, OutputSavesOnlyAfterASuccessfulRun) {
    TempFile file("a\nb\n");
    TempFile out("previous");
    EXPECT_EQ(RunFilterTool({"--output=" + out.path(), file.path()}).status, 0);
    EXPECT_EQ(ReadAll(out.path()), "\xEF\xBB\xBF" "a\r\nb");
    TempFile bad("a\n\xC3");
    EXPECT_EQ(RunFilterTool({"--output=" + out.path(), "--encoding=utf-8", bad.path()}).status, 2);
    EXPECT_EQ(ReadAll(out.path()), "\xEF\xBB\xBF" "a\r\nb") << "a failed run writes nothing";
}

TEST(PelmarkFilter, UsageErrors) {
    for (const char* arg : {"--colour=red", "-x", "--encoding=latin1",
                                   "--case-sensitive=start", "--contains"}) {
        const Outcome outcome = RunFilterTool({std::string(arg), "file"});
        EXPECT_EQ(outcome.status, 2) << arg;
        EXPECT_EQ(outcome.err.rfind("pelmark-filter: ", 0), 0u) << arg;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << arg;
    }
    EXPECT_EQ(RunFilterTool({}).status, 2);
    EXPECT_EQ(RunFilterTool({"--contains=\xFF", "file"}).status, 2);
    EXPECT_EQ(RunFilterTool({"--help"}).status, 0);
}

}  // namespace
}  // namespace pelmark
