// pelmark-filter's grep options against GNU grep -P, the oracle: on ASCII files, each row's
// standard output and exit status must equal grep's byte for byte.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "support/test_folder.h"

namespace pelmark {
namespace {

struct Result {
    int status;
    std::string out;
};

Result RunShell(const std::string& script) {
    Result result{-1, {}};
    FILE* pipe = ::popen(("/bin/bash -c '" + script + "' 2>/dev/null").c_str(), "r");
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class GrepOracle : public ::testing::Test {
protected:
    void SetUp() override {
        if (RunShell("command -v grep >/dev/null && grep -P x /dev/null; [ $? = 1 ]").status != 0)
            GTEST_SKIP() << "GNU grep with -P is not installed";
        folder_.Write("app.log",
                      "2026-12-01 ERROR connection refused\n"
                      "2026-12-01 INFO ok\n"
                      "error: disk full\n"
                      "errors: 3\n"
                      "\n"
                      "Warning: low memory error\n"
                      "INFO done\n"
                      "a.b a+b aXb\n"
                      "word-error_x error2 (error)\n");
        folder_.Write("other.log", "nothing here\nerror\nERROR\n");
        folder_.Write("patterns.txt", "disk\nlow [a-z]+\n");
        folder_.Write("empty.txt", "");
        folder_.Write("tree/a.log", "error in a\n");
        folder_.Write("tree/b.txt", "error in b\n");
        folder_.Write("tree/skip/c.log", "error in c\n");
        folder_.Write("tree/keep/d.log", "error in d\nfine\n");
    }

    // Runs `ours` with pelmark-filter and `oracle` with grep (or, when empty, grep -P with
    // the same arguments); `sorted` compares the lines in order, as a walk's order is the
    // system's for grep.
    void ExpectSame(const std::string& ours, std::string oracle = {}, bool sorted = false) {
        if (oracle.empty()) oracle = "grep -P " + ours;
        const std::string sort = sorted ? " | LC_ALL=C sort" : "";
        const std::string cd = "cd " + folder_.path() + " && ";
        const Result mine = RunShell(cd + PELMARK_FILTER_EXE " " + ours + sort);
        const Result theirs = RunShell(cd + oracle + sort);
        EXPECT_EQ(mine.out, theirs.out) << ours;
        EXPECT_EQ(mine.status, theirs.status) << ours;
    }

    testing::TestFolder folder_;
};

TEST_F(GrepOracle, PatternsCaseWordsAndLines) {
    for (const char* args : {
             "error app.log",
             "-i error app.log",
             "-i --no-ignore-case error app.log",
             "-w error app.log",
             "-wi error app.log",
             "-x \"error\" other.log",
             "-xi error other.log",
             "-x -w \"errors: 3\" app.log",
             "\"^\\d{4}-\\d\\d\" app.log",
             "\"(?i)warning|^INFO\" app.log",
             "\"er+or\\b\" app.log",
             "\"\" app.log",
             "-w \"\" app.log",
             "-x \"\" app.log",
             "nomatch app.log",
             "error app.log other.log",
             "-e \"ERR(OR)\" app.log",
             "-f empty.txt app.log",
             "-v -f empty.txt app.log",
             "-e error -- -x app.log",
         })
        ExpectSame(args);
    // grep -P takes a single pattern: several are its alternatives.
    ExpectSame("-e disk -e INFO app.log", "grep -P \"disk|INFO\" app.log");
    ExpectSame("-f patterns.txt app.log", "grep -P \"disk|low [a-z]+\" app.log");
    ExpectSame("-w -e error -e ok app.log", "grep -P -w \"error|ok\" app.log");
    ExpectSame("-o -e err -e \"error\\d\" app.log", "grep -P -o \"err|error\\d\" app.log");
    // Fixed strings are grep -F's; -E takes a pattern both dialects read alike.
    for (const char* args :
         {"-F a.b app.log", "-F -e a+b -e \"(error)\" app.log", "-F -w error app.log",
          "-F -x error other.log", "-Fi error other.log", "-F -o -i err app.log"})
        ExpectSame(args, std::string("grep ") + args);
    ExpectSame("-E \"ERROR|INFO\" app.log", "grep -E \"ERROR|INFO\" app.log");
    ExpectSame("-P \"ERROR|INFO\" app.log");
}

TEST_F(GrepOracle, InvertedCountsNamesAndContext) {
    for (const char* args : {
             "-v error app.log",
             "-vi error app.log",
             "-vw error app.log",
             "-vx error other.log",
             "-c error app.log",
             "-cv error app.log",
             "-c error app.log other.log",
             "-l ERROR app.log other.log empty.txt",
             "-L ERROR app.log other.log empty.txt",
             "-lv error app.log other.log",
             "-Lv \"\" app.log empty.txt",
             "-m2 error app.log",
             "-m2 -v error app.log",
             "-m1 -c -v error app.log",
             "-n -v error app.log",
             "-C1 -v error app.log",
             "-A1 INFO app.log",
             "-B2 -n -v \"e\" app.log",
             "-m1 -A2 error app.log",
             "-q error app.log",
             "-qv \"\" app.log",
             "-h error app.log other.log",
             "-H error app.log",
             "-Hn -v error other.log",
             "-c -h error app.log other.log",
             "-Z error app.log other.log",
             "--null -l error app.log other.log",
             "-Z -c error app.log other.log",
         })
        ExpectSame(args);
    // Standard input and its label.
    ExpectSame("-H --label=in error <app.log");
    ExpectSame("-c --label=in error - other.log <app.log");
    ExpectSame("error - <app.log");
}

TEST_F(GrepOracle, OnlyMatchingParts) {
    for (const char* args : {
             "-o error app.log",
             "-on \"err\\w*\" app.log",
             "-oi \"error\" app.log",
             "-ow error app.log",
             "-ox \"error\" other.log",
             "-o \"e*\" app.log",
             "-o \"\" app.log",
             "-ov error app.log",
             "-oc error app.log",
             "-o -C1 -n INFO app.log",
             "-o -m2 \"r+\" app.log",
             "-o -H \"\\d+\" app.log other.log",
         })
        ExpectSame(args);
}

// A file large enough to be read in chunks on several threads, with literal prefilters:
// inverted, none of them may skip a line.
TEST_F(GrepOracle, LargeFileReadInParallel) {
    ASSERT_EQ(RunShell("cd " + folder_.path() + " && seq 1 1200000 | sed s/5/5x/ >big.log").status,
              0);
    for (const char* args : {"-c 77 big.log", "-c -v 77 big.log", "-c -w 77 big.log",
                             "-c -vw \"1\\d*\" big.log", "-c -v -i 5X big.log", "-vn 0 big.log"})
        ExpectSame(args);
    ExpectSame("-c -v -F -e 5x -e 99 big.log", "grep -c -v -F -e 5x -e 99 big.log");
    // Inverted, the criteria reject what they would keep.
    ExpectSame("-c -v --contains=3 --regex=7 big.log", "grep -v 3.*7 big.log | grep -vc 7.*3");
}

TEST_F(GrepOracle, WalksAndMissingFiles) {
    for (const char* args : {
             "-r error tree",
             "-r --include=\"*.log\" error tree",
             "-r --exclude=\"*.log\" error tree",
             "-r --exclude-dir=skip error tree",
             "-r --include=\"*.log\" --exclude=\"a*\" error tree",
             "-rl error tree",
             "-rc --exclude-dir=keep error tree",
             "-rh error tree",
             "-R error tree",
         })
        ExpectSame(args, {}, true);
    ExpectSame("error missing.log app.log");
    ExpectSame("-s error missing.log app.log");
    ExpectSame("-sq error missing.log app.log");
}

}  // namespace
}  // namespace pelmark
