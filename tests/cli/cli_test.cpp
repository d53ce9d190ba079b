// pelmark-filter end to end: standard output, exit codes and messages.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

// Runs a shell command line and collects its standard output, standard error and status.
Outcome RunCommand(const std::string& command) {
    TempFile err;
    const std::string withErr = command + " 2>" + Quote(err.path());
    Outcome outcome;
    FILE* pipe = ::popen(withErr.c_str(), "r");
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        outcome.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.err = ReadAll(err.path());
    return outcome;
}

Outcome RunFilterTool(std::initializer_list<std::string> args) {
    std::string command = PELMARK_FILTER_EXE;
    for (const auto& arg : args) command += " " + Quote(arg);
    return RunCommand(command);
}

TEST(PelmarkFilter, StreamsKeptLinesAsUtf8) {
    // UTF-16 BE input with a lone surrogate comes out as UTF-8 with U+FFFD.
    const std::string bytes("\xFE\xFF\0a\0\r\0\n\xD8\x00\0b\0\n\0a\0b", 18);
    TempFile file(bytes);
    const Outcome all = RunFilterTool({file.path()});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out,
              "a\n\xEF\xBF\xBD"
              "b\nab\n");
    const Outcome some =
        RunFilterTool({"--contains=B", "--case-sensitive=ends,contains", file.path()});
    EXPECT_EQ(some.status, 1);
    EXPECT_EQ(some.out, "");
}

TEST(PelmarkFilter, CriteriaAndStats) {
    TempFile file("2026-12-01 ERROR connection refused\n2026-12-01 INFO ok\n 2026 x\n");
    const Outcome out = RunFilterTool(
        {"--starts-with=2026", "--lacks= ok", "--regex=error.*REFUSED", "--stats", file.path()});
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
    EXPECT_EQ(
        missing.err,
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

// Standard input and output on a terminal, as when "pelmark-filter -" is typed at a prompt:
// each kept line appears once its line is entered, and the end-of-file key ends the input.
TEST(PelmarkFilter, ReadsATerminalUntilEndOfFile) {
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(PELMARK_FILTER_EXE, PELMARK_FILTER_EXE, "--contains=x", "-", nullptr);
        ::_exit(127);
    }
    std::string screen;
    // Reads what the terminal shows until `wanted` appears or nothing more comes for 5 s.
    const auto waitFor = [&](const std::string& wanted) {
        std::array<char, 256> buffer;
        while (screen.find(wanted) == std::string::npos) {
            pollfd ready{terminal, POLLIN, 0};
            if (::poll(&ready, 1, 5000) <= 0) return false;
            const ssize_t n = ::read(terminal, buffer.data(), buffer.size());
            if (n <= 0) return false;
            screen.append(buffer.data(), static_cast<std::size_t>(n));
        }
        return true;
    };
    termios modes;
    ASSERT_EQ(::tcgetattr(terminal, &modes), 0);
    const std::string endOfFile(1, static_cast<char>(modes.c_cc[VEOF]));
    // The terminal echoes each line as it is typed; the kept line follows its echo.
    ASSERT_EQ(::write(terminal, "ax\n", 3), 3);
    EXPECT_TRUE(waitFor("ax\r\nax\r\n")) << screen;
    ASSERT_EQ(::write(terminal, "b\n", 2), 2);
    EXPECT_TRUE(waitFor("ax\r\nax\r\nb\r\n")) << screen;
    ASSERT_EQ(::write(terminal, endOfFile.data(), 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(terminal);
    waitFor("the end");  // what was shown after the end-of-file key
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
    EXPECT_EQ(screen, "ax\r\nax\r\nb\r\n");
}

TEST(PelmarkFilter, OutputSavesOnlyAfterASuccessfulRun) {
    TempFile file("a\nb\n");
    TempFile out("previous");
    EXPECT_EQ(RunFilterTool({"--output=" + out.path(), file.path()}).status, 0);
    EXPECT_EQ(ReadAll(out.path()),
              "\xEF\xBB\xBF"
              "a\r\nb");
    TempFile bad("a\n\xC3");
    EXPECT_EQ(RunFilterTool({"--output=" + out.path(), "--encoding=utf-8", bad.path()}).status, 2);
    EXPECT_EQ(ReadAll(out.path()),
              "\xEF\xBB\xBF"
              "a\r\nb")
        << "a failed run writes nothing";
}

// Runs a bash script with $F (the program), $IN (a small log) and $BIG (a log larger than
// any pipe holds) set; the script's exit status is the outcome's status.
Outcome RunScript(const std::string& script) { return RunCommand("bash -c " + Quote(script)); }

class CommandLines : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        in_ = new TempFile("alpha\nbeta timeout\nGamma\ntimeout 2\n");
        std::string big;
        for (int i = 0; i < 300'000; ++i) big += std::to_string(i) + " line\n";
        big_ = new TempFile(big);
        ::setenv("F", PELMARK_FILTER_EXE, 1);
        ::setenv("IN", in_->path().c_str(), 1);
        ::setenv("BIG", big_->path().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete in_;
        delete big_;
    }
    static TempFile* in_;
    static TempFile* big_;
};
TempFile* CommandLines::in_ = nullptr;
TempFile* CommandLines::big_ = nullptr;

TEST_F(CommandLines, OutputErrorsAndExitStatus) {
    const std::string tryHelp = "Try 'pelmark-filter --help' for more information.\n";
    struct Case {
        const char* script;
        std::string out;
        std::string err;
        int status;
    };
    const Case cases[] = {
        // Values after = or as the next argument, options after FILE, "--" ending options.
        {R"("$F" --contains timeout "$IN")", "beta timeout\ntimeout 2\n", "", 0},
        {R"("$F" "$IN" --contains=TIMEOUT --case-sensitive=starts)", "beta timeout\ntimeout 2\n",
         "", 0},
        {R"("$F" --contains=timeout --case-sensitive=contains,lacks -- "$IN")",
         "beta timeout\ntimeout 2\n", "", 0},
        {R"("$F" --cont=gamma "$IN")", "Gamma\n", "", 0},  // a unique abbreviation
        {R"("$F" --contains=nothing "$IN")", "", "", 1},
        // -c, -n, -q.
        {R"("$F" -c --contains=timeout "$IN")", "2\n", "", 0},
        {R"("$F" --count --contains=nothing "$IN")", "0\n", "", 1},
        {R"("$F" -n --contains=timeout "$IN")", "2:beta timeout\n4:timeout 2\n", "", 0},
        {R"("$F" -cn --contains=timeout "$IN")", "2\n", "", 0},
        {R"("$F" -q --contains=timeout "$IN")", "", "", 0},
        {R"("$F" --quiet --contains=nothing "$IN")", "", "", 1},
        {R"("$F" -q "$BIG" >&-)", "", "", 0},
        // Standard input: "-", and no FILE when standard input is not a terminal.
        {R"(printf 'a\nxb\n' | "$F" --contains=x -)", "xb\n", "", 0},
        {R"(printf 'a\nxb\n' | "$F" -n --contains=x)", "2:xb\n", "", 0},
        {R"(printf 'xa\nxb\n' | "$F" -q --contains=x)", "", "", 0},
        {R"("$F" --contains=x - </dev/null)", "", "", 1},  // empty, like any empty input
        {R"("$F" -c /dev/null)", "0\n", "", 1},
        {R"("$F" --contains=x - <&-)", "",
         "pelmark-filter: Cannot open file \"/dev/stdin\". Bad file descriptor.\n", 2},
        // Standard input where it stands: what the caller read first is not read again, and
        // line numbers count from there; a big file keeps its fast paths from that offset.
        {R"({ IFS= read -r h; "$F" -n --contains=a; } <"$IN")", "1:beta timeout\n2:Gamma\n", "", 0},
        {R"({ IFS= read -r h; "$F" -n --contains=' line'; } <"$BIG" | sed -n '1p;$p')",
         "1:1 line\n299999:299999 line\n", "", 0},
        {R"({ head -c 1000000 >/dev/null; "$F" -c --contains=' line'; } <"$BIG")", "208081\n", "",
         0},
        // A pipe handed over non-blocking: its data is waited for all the same.
        {R"((sleep 0.3; printf 'a\nxb\n') | python3 -c 'import os, sys
os.set_blocking(0, False); os.execv(sys.argv[1], sys.argv[1:])' "$F" -n --contains=x)",
         "2:xb\n", "", 0},
        // A socket (a service's standard input) reads like a pipe.
        {R"(python3 -c 'import socket, subprocess, sys
a, b = socket.socketpair(); p = subprocess.Popen(sys.argv[1:], stdin=b); b.close()
a.sendall(b"a\nxb\n"); a.shutdown(socket.SHUT_WR); sys.exit(p.wait())' "$F" -n --contains=x)",
         "2:xb\n", "", 0},
        // A text beginning with a line feed lies in no line and adds none to the count, in
        // UTF-8 and UTF-16, from a file and from a pipe.
        {R"(T=$(mktemp); printf 'a\r\nb\r\nc\r\n' >"$T"
            printf '\xff\xfea\0\r\0\n\0b\0\r\0\n\0c\0\r\0\n\0' >"$T.16"
            for f in "$T" "$T.16"; do
                "$F" --stats -c --contains=$'\nb' "$f"; "$F" --stats -c --lacks=$'\nb' <"$f"
                cat "$f" | "$F" --stats -c --contains=$'\nb'
            done 2>&1 | grep -v Elapsed; rm "$T" "$T.16")",
         "0\nLines: 0 / 3\n3\nLines: 3 / 3\n0\nLines: 0 / 3\n"
         "0\nLines: 0 / 3\n3\nLines: 3 / 3\n0\nLines: 0 / 3\n",
         "", 0},
        // Usage errors: GNU messages, then the hint, status 2.
        {R"("$F" --contains)", "",
         "pelmark-filter: option '--contains' requires an argument\n" + tryHelp, 2},
        {R"("$F" --colour=red "$IN")", "",
         "pelmark-filter: unrecognized option '--colour=red'\n" + tryHelp, 2},
        {R"("$F" -x "$IN")", "", "pelmark-filter: invalid option -- 'x'\n" + tryHelp, 2},
        {R"("$F" --stats=yes "$IN")", "",
         "pelmark-filter: option '--stats' doesn't allow an argument\n" + tryHelp, 2},
        {R"("$F" --contains=a --contains=b "$IN")", "",
         "pelmark-filter: option '--contains' given twice\n" + tryHelp, 2},
        {R"("$F" --encoding=latin1 "$IN")", "",
         "pelmark-filter: unknown encoding 'latin1'\n" + tryHelp, 2},
        {R"("$F" --case-sensitive=start "$IN")", "",
         "pelmark-filter: unknown criterion 'start' in --case-sensitive\n" + tryHelp, 2},
        {R"("$F" "$IN" "$IN")", "", "pelmark-filter: only one FILE may be given\n" + tryHelp, 2},
        {R"("$F" --lacks=$'\xff' "$IN")", "",
         "pelmark-filter: the value of --lacks is not valid UTF-8\n" + tryHelp, 2},
        {R"("$F" $'\xff.log')", "",
         "pelmark-filter: the FILE argument is not valid UTF-8\n" + tryHelp, 2},
        {R"("$F" -q --output=/tmp/x "$IN")", "",
         "pelmark-filter: options '--quiet' and '--output' cannot be combined\n" + tryHelp, 2},
        // Output that cannot be written: a clear message and status 2, never an abort.
        {R"("$F" "$IN" >/dev/full)", "",
         "pelmark-filter: Cannot write to standard output. No space left on device.\n", 2},
        {R"("$F" -c "$IN" >/dev/full)", "",
         "pelmark-filter: Cannot write to standard output. No space left on device.\n", 2},
        {R"("$F" "$IN" >&-)", "",
         "pelmark-filter: Cannot write to standard output. Bad file descriptor.\n", 2},
        {R"("$F" --contains=nothing "$IN" >&-)", "", "", 1},  // nothing to write
        {R"("$F" --help >/dev/full)", "",
         "pelmark-filter: Cannot write to standard output. No space left on device.\n", 2},
        {R"("$F" --output=/dev/full "$IN")", "", "pelmark-filter: Stream write error.\n", 2},
        // A closed standard output named as the destination is still closed.
        {R"("$F" --output=/dev/stdout "$IN" >&-)", "",
         "pelmark-filter: Cannot write to standard output. Bad file descriptor.\n", 2},
        {R"("$F" -c --output=/proc/self/fd/1 "$IN" >&-)", "",
         "pelmark-filter: Cannot write to standard output. Bad file descriptor.\n", 2},
        // A name ending in "/" is a folder's: the file before the slash stays as it was.
        {R"sh(cd "$(mktemp -d)" && echo kept >k.txt && "$F" --output=k.txt/ "$IN" 2>&1 |
            sed "s|$PWD|D|"; s=${PIPESTATUS[0]}; cat k.txt; rm k.txt; rmdir "$PWD"; exit $s)sh",
         "pelmark-filter: Cannot create file \"D/k.txt/\". Not a directory.\nkept\n", "", 2},
        // Saving to the standard output that a shell appends to a file: nothing is lost.
        {R"(T=$(mktemp); echo before >"$T"
            "$F" --contains=timeout --output=/dev/stdout "$IN" >>"$T"; s=$?
            echo >>"$T"; echo after >>"$T"; cat "$T"; rm "$T"; exit $s)",
         "before\n\xEF\xBB\xBF"
         "beta timeout\r\ntimeout 2\nafter\n",
         "", 0},
        // -q ends at the first kept line while the writer still holds the pipe open.
        {R"(coproc P { "$F" -q --contains=match; echo "exit $?"; }
            exec {w}>&${P[1]} {r}<&${P[0]}; printf 'no\nmatch\n' >&$w
            read -t 60 -r a <&$r; exec {w}>&-; echo "$a")",
         "exit 0\n", "", 0},
        {R"(coproc P { "$F" -q --encoding=utf-16le --contains=match; echo "exit $?"; }
            exec {w}>&${P[1]} {r}<&${P[0]}; printf 'n\0\n\0m\0a\0t\0c\0h\0\n\0' >&$w
            read -t 60 -r a <&$r; exec {w}>&-; echo "$a")",
         "exit 0\n", "", 0},
        // Ctrl-C ends a run at once, a slow pattern's too, and leaves no file behind.
        {R"sh(set -m; D=$(mktemp -d); C=$(mktemp -d)
            yes aaaaaaaaaaaaaaaaaaaaaaaa | head -200000 >"$C/in"
            XDG_CACHE_HOME=$C "$F" --regex='(a|aa)*(b|c)' --output="$D/out" "$C/in" &
            sleep 1; kill -INT $!; wait $! 2>/dev/null; echo $?; ls -A "$D"; rmdir "$D"; rm "$C/in"
            find "$C" -type f; rm -r "$C")sh",
         "130\n", "", 0},
        // A reader that leaves early: the silent end of SIGPIPE, or with SIGPIPE ignored the
        // broken pipe reported.
        {R"("$F" "$BIG" | head -1; exit ${PIPESTATUS[0]})", "0 line\n", "", 128 + SIGPIPE},
        {R"(trap '' PIPE; "$F" "$BIG" | head -1; exit ${PIPESTATUS[0]})", "0 line\n",
         "pelmark-filter: Cannot write to standard output. Broken pipe.\n", 2},
        // Lines from a pipe come out while the writer still holds it open.
        {R"(coproc P { "$F" -n --contains=x --line-buffered; }
            printf 'x1\nno\n' >&${P[1]}; read -t 60 -r a <&${P[0]}
            printf 'x2\n' >&${P[1]}; read -t 60 -r b <&${P[0]}
            exec {P[1]}>&-; wait $P_PID; echo "$a $b $?")",
         "1:x1 3:x2 0\n", "", 0},
    };
    for (const Case& c : cases) {
        const Outcome outcome = RunScript(c.script);
        EXPECT_EQ(outcome.out, c.out) << c.script;
        EXPECT_EQ(outcome.err, c.err) << c.script;
        EXPECT_EQ(outcome.status, c.status) << c.script;
    }
}

TEST_F(CommandLines, HelpAndVersion) {
    for (const char* option : {"-h", "--help"}) {
        const Outcome help = RunScript(std::string(R"("$F" )") + option);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind("Usage: pelmark-filter [OPTION]... [FILE]\n", 0), 0u);
        for (const char* line :
             {"criteria not named here ignore case (ASCII letters only)",
              "Auto Detect: a byte-order mark decides; otherwise a file below 10,000,000 bytes",
              "ANSI is the locale's character set: UTF-8 in a UTF-8 locale, otherwise the",
              "as UTF-8 with a byte-order mark and CR LF between lines",
              "lines printed before\n                             a decoding error stay printed",
              "  -c, --count", "  -q, --quiet", "  -n, --line-number", "  -V, --version"})
            EXPECT_NE(help.out.find(line), std::string::npos) << line;
    }
    for (const char* option : {"-V", "--version"}) {
        const Outcome version = RunScript(std::string(R"("$F" )") + option);
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out.rfind("pelmark-filter ", 0), 0u) << version.out;
    }
}

TEST_F(CommandLines, OutOfMemoryIsReported) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#else
    // One line of 600 MB from a pipe, with 400 MB of address space.
    const Outcome outcome = RunScript(
        R"(ulimit -v 400000; head -c 600000000 /dev/zero | tr '\0' a | "$F" --encoding=utf-8)");
    EXPECT_EQ(outcome.err, "pelmark-filter: Out of memory\n");
    EXPECT_EQ(outcome.status, 2);
#endif
}

}  // namespace
}  // namespace pelmark
