// pelmark-filter where it parts from grep on purpose, or goes beyond it: binary files, the
// globs of two tools, links, mount points and files whose read would wait.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "support/temp_file.h"
#include "support/test_folder.h"

namespace pelmark {
namespace {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome RunScript(const std::string& folder, const std::string& script) {
    testing::TempFile err;
    Outcome outcome{-1, {}, {}};
    const std::string command =
        "cd " + folder + " && F=" PELMARK_FILTER_EXE " && { " + script + "\n} 2>" + err.path();
    FILE* pipe = ::popen(("/bin/bash -c '" + command + "'").c_str(), "r");
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        outcome.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.err = testing::ReadAll(err.path());
    return outcome;
}

struct Case {
    const char* script;
    std::string out, err;
    int status;
};

class GrepHabits : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.Write("tree/text.log", "error here\n");
        folder_.Write("tree/elf.bin", std::string("\x7F"
                                                  "ELF\0\0error\n",
                                                  11));
        folder_.Write("tree/wide.log", std::string("\xFF\xFE"
                                                   "e\0r\0r\0\n\0",
                                                   10));
        folder_.Write("tree/sub/deep.txt", "error deep\n");
        folder_.Write("tree/sub/skip.log", "error skipped\n");
        folder_.Write("elsewhere/linked.log", "error linked\n");
    }
    void Expect(const Case (&cases)[], std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const Case& c = cases[i];
            const Outcome outcome = RunScript(folder_.path(), c.script);
            EXPECT_EQ(outcome.out, c.out) << c.script;
            EXPECT_EQ(outcome.err, c.err) << c.script;
            EXPECT_EQ(outcome.status, c.status) << c.script;
        }
    }
    testing::TestFolder folder_;
};

TEST_F(GrepHabits, BinaryFiles) {
    const Case cases[] = {
        // Named, a binary file is said to match; beneath a walked folder it is passed by.
        {"\"$F\" error tree/elf.bin", "", "pelmark-filter: tree/elf.bin: binary file matches\n", 0},
        {"\"$F\" -n error tree/elf.bin tree/text.log", "tree/text.log:1:error here\n",
         "pelmark-filter: tree/elf.bin: binary file matches\n", 0},
        {"\"$F\" nothing tree/elf.bin", "", "", 1},
        {"\"$F\" -r error tree | sort",
         "tree/sub/deep.txt:error deep\ntree/sub/skip.log:error skipped\n"
         "tree/text.log:error here\n",
         "", 0},
        // Counts and names are as for text; -I and --binary-files=without-match skip it.
        {"\"$F\" -c error tree/elf.bin", "1\n", "", 0},
        {"\"$F\" -l error tree/elf.bin", "tree/elf.bin\n", "", 0},
        {"\"$F\" -I error tree/elf.bin", "", "", 1},
        {"\"$F\" -c --binary-files=without-match error tree/elf.bin", "0\n", "", 1},
        {"\"$F\" -L -I error tree/elf.bin", "tree/elf.bin\n", "", 1},
        // -a reads it as text; UTF-16 with its mark is text.
        {"\"$F\" -a -c error tree/elf.bin", "1\n", "", 0},
        {"\"$F\" -H err tree/wide.log", "tree/wide.log:err\n", "", 0},
        {"\"$F\" error - <tree/elf.bin", "",
         "pelmark-filter: (standard input): binary file matches\n", 0},
        // Chosen as UTF-8, a file of other bytes is binary too; found by Auto Detect, it is ANSI.
        {"printf \"error \\xff\\n\" >tree/x.txt; \"$F\" --encoding=utf-8 error tree/x.txt", "",
         "pelmark-filter: tree/x.txt: binary file matches\n", 0},
        {"printf \"error \\xff\\n\" >tree/x.txt; \"$F\" -c error tree/x.txt", "1\n", "", 0},
        {"\"$F\" --binary-files=maybe x tree", "",
         "pelmark-filter: unknown binary-files type 'maybe'\n"
         "Try 'pelmark-filter --help' for more information.\n",
         2},
    };
    Expect(cases, std::size(cases));
}

TEST_F(GrepHabits, PatternsAndCriteriaTogether) {
    const Case cases[] = {
        // A line must meet every criterion and match one of the patterns.
        {"\"$F\" --regex=HERE -e \"^err\" tree/text.log", "error here\n", "", 0},
        {"\"$F\" --regex=here --case-sensitive=regex -e \"^x\" -e ERR tree/text.log", "", "", 1},
        {"\"$F\" --lacks=deep -i -e ERROR -r tree | sort",
         "tree/sub/skip.log:error skipped\ntree/text.log:error here\n", "", 0},
        // -o prints the parts of both, in line order.
        {"\"$F\" -o --contains=here -e \"^e\\w\" tree/text.log", "er\nhere\n", "", 0},
        {"\"$F\" -e \"a(\" tree/text.log", "",
         "pelmark-filter: Error in regular expression at offset 2: missing closing "
         "parenthesis.\n",
         2},
    };
    Expect(cases, std::size(cases));
}

TEST_F(GrepHabits, GlobsAndLinks) {
    const Case cases[] = {
        // ripgrep's globs: the last that matches decides, "!" leaves out, folders too.
        {"\"$F\" -r -g \"*.log\" error tree | sort",
         "tree/sub/skip.log:error skipped\ntree/text.log:error here\n", "", 0},
        {"\"$F\" -r -g \"*.log\" -g \"!skip*\" error tree", "tree/text.log:error here\n", "", 0},
        {"\"$F\" -r -g \"!sub\" error tree", "tree/text.log:error here\n", "", 0},
        {"\"$F\" -r -g \"sub/*.txt\" error tree", "tree/sub/deep.txt:error deep\n", "", 0},
        // -r leaves links beneath folders alone, -R follows them.
        {"ln -sfn ../elsewhere tree/link; \"$F\" -rl error tree | grep -c linked", "0\n", "", 1},
        {"ln -sfn ../elsewhere tree/link; \"$F\" -Rl error tree | grep linked",
         "tree/link/linked.log\n", "", 0},
        {"ln -sfn . tree/sub/loop; \"$F\" -Rc error tree/sub",
         "tree/sub/deep.txt:1\ntree/sub/skip.log:1\n",
         "pelmark-filter: warning: tree/sub/loop: recursive directory loop\n", 0},
        {"ln -sfn . tree/sub/loop; \"$F\" -Rcs error tree/sub",
         "tree/sub/deep.txt:1\ntree/sub/skip.log:1\n", "", 0},
    };
    Expect(cases, std::size(cases));
}

TEST_F(GrepHabits, OneFileSystem) {
    folder_.Write("tree/mnt/.keep", "");
    if (RunScript(folder_.path(), "mount -t tmpfs none tree/mnt").status != 0)
        GTEST_SKIP() << "cannot mount a file system here";
    const Outcome walk =
        RunScript(folder_.path(),
                  "echo error mounted >tree/mnt/m.log; \"$F\" -rl error tree | grep mnt; "
                  "\"$F\" -rl --one-file-system error tree | grep -c mnt");
    RunScript(folder_.path(), "umount tree/mnt");
    EXPECT_EQ(walk.out, "tree/mnt/m.log\n0\n");
}

// A file whose read would wait (as /proc/kmsg) is named and passed by beneath a folder;
// the walk goes on at once.
TEST_F(GrepHabits, FileWhoseReadWouldWait) {
    const std::string target = folder_.Write("waits/kmsg", "");
    if (RunScript(folder_.path(), "mount --bind /proc/kmsg waits/kmsg").status != 0)
        GTEST_SKIP() << "cannot bind /proc/kmsg here";
    folder_.Write("waits/z.log", "error after\n");
    // With no message waiting, and with one (which the read takes before it would wait).
    for (const char* before : {"", "echo pelmark test >/dev/kmsg 2>/dev/null;"}) {
        const Outcome outcome =
            RunScript(folder_.path(), std::string(before) + "timeout 20 \"$F\" -r error waits");
        EXPECT_EQ(outcome.out, "waits/z.log:error after\n") << before;
        EXPECT_EQ(outcome.err.rfind("pelmark-filter: waits/kmsg: ", 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find("Resource temporarily unavailable"), std::string::npos)
            << outcome.err;
        EXPECT_EQ(outcome.status, 2) << before;
    }
    RunScript(folder_.path(), "umount waits/kmsg");
}

// Every long option of the help has its entry in the manual page.
TEST(GrepHabitsDocs, ManualPageListsEveryOption) {
    const Outcome missing = RunScript(".", R"sh(
        for o in $("$F" --help | grep -o -- "--[a-z-]*" | sort -u); do
            grep -qF -- "$(printf %s "$o" | sed "s/-/\\\\-/g")" )sh" PELMARK_MAN_DIR
                                           R"sh(/pelmark-filter.1 || echo "$o"; done)sh");
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.status, 0);
}

}  // namespace
}  // namespace pelmark
