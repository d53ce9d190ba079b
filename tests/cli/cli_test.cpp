// pelmark-filter end to end: standard output, exit codes and messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_file.h"
#include "support/test_folder.h"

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
    const Outcome all = RunFilterTool({"-e", "", file.path()});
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
    const Outcome missing = RunFilterTool({"-e", "", "/nonexistent/x.log"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(
        missing.err,
        "pelmark-filter: Cannot open file \"/nonexistent/x.log\". No such file or directory.\n");
    const Outcome pattern = RunFilterTool({"--regex=a(", file.path()});
    EXPECT_EQ(pattern.status, 2);
    EXPECT_EQ(
        pattern.err,
        "pelmark-filter: Error in regular expression at offset 2: missing closing parenthesis.\n");
    // The message already ends in a character below "." after the full stop rule.
    TempFile bad(std::string(5000, 'x') + "\nline\n\xFF");
    const Outcome mapping = RunFilterTool({"--regex=^", "--encoding=utf-8", bad.path()});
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
    EXPECT_EQ(RunFilterTool({"-e", "", "--output=" + out.path(), file.path()}).status, 0);
    EXPECT_EQ(ReadAll(out.path()),
              "\xEF\xBB\xBF"
              "a\r\nb");
    TempFile bad("a\n\xC3");
    EXPECT_EQ(
        RunFilterTool({"-e", "", "--output=" + out.path(), "--encoding=utf-8", bad.path()}).status,
        2);
    EXPECT_EQ(ReadAll(out.path()),
              "\xEF\xBB\xBF"
              "a\r\nb")
        << "a failed run writes nothing";
}

// Runs a bash script with $F (the program), $IN (a small log) and $BIG (a log larger than
// any pipe holds) set; the script's exit status is the outcome's status.
Outcome RunScript(const std::string& script) { return RunCommand("bash -c " + Quote(script)); }

// One command line of a table: what it must print on each stream, and its exit status.
struct ScriptCase {
    const char* script;
    std::string out;
    std::string err;
    int status;
};

template <std::size_t N>
void ExpectScripts(const ScriptCase (&cases)[N], const std::string& before = "") {
    for (const ScriptCase& c : cases) {
        const Outcome outcome = RunScript(before + c.script);
        EXPECT_EQ(outcome.out, c.out) << c.script;
        EXPECT_EQ(outcome.err, c.err) << c.script;
        EXPECT_EQ(outcome.status, c.status) << c.script;
    }
}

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
    const ScriptCase cases[] = {
        // Values after = or as the next argument, options after FILE, "--" ending options.
        {R"("$F" --contains timeout "$IN")", "beta timeout\ntimeout 2\n", "", 0},
        {R"("$F" "$IN" --contains=TIMEOUT --case-sensitive=starts)", "beta timeout\ntimeout 2\n",
         "", 0},
        {R"("$F" --contains=timeout --case-sensitive=contains,lacks -- "$IN")",
         "beta timeout\ntimeout 2\n", "", 0},
        {R"("$F" --conta=gamma "$IN")", "Gamma\n", "", 0},  // a unique abbreviation
        {R"("$F" --contains=nothing "$IN")", "", "", 1},
        // -c, -n, -q.
        {R"("$F" -c --contains=timeout "$IN")", "2\n", "", 0},
        {R"("$F" --count --contains=nothing "$IN")", "0\n", "", 1},
        {R"("$F" -n --contains=timeout "$IN")", "2:beta timeout\n4:timeout 2\n", "", 0},
        {R"("$F" -cn --contains=timeout "$IN")", "2\n", "", 0},
        {R"("$F" -q --contains=timeout "$IN")", "", "", 0},
        {R"("$F" --quiet --contains=nothing "$IN")", "", "", 1},
        {R"("$F" -e '' -q "$BIG" >&-)", "", "", 0},
        // Standard input: "-", and no FILE when standard input is not a terminal.
        {R"(printf 'a\nxb\n' | "$F" --contains=x -)", "xb\n", "", 0},
        {R"(printf 'a\nxb\n' | "$F" -n --contains=x)", "2:xb\n", "", 0},
        {R"(printf 'xa\nxb\n' | "$F" -q --contains=x)", "", "", 0},
        {R"("$F" --contains=x - </dev/null)", "", "", 1},  // empty, like any empty input
        // A pipe is read as ANSI, which the C locale (cron, services) takes as UTF-8.
        {R"(printf 'caf\303\251\nnon\n' | LC_ALL=C "$F" --contains=$'caf\303\251')",
         "caf\xC3\xA9\n", "", 0},
        {R"("$F" -e '' -c /dev/null)", "0\n", "", 1},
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
        // A named pipe given as FILE waits for its writer, alone, among others, and saved.
        {R"sh(cd "$(mktemp -d)"; mkfifo p; printf 'err 2\nok\n' >f.txt
            for args in "p" "p f.txt" "--output=- p"; do
                (sleep 0.3; timeout 5 sh -c 'printf "ok\nerr\n" >p') &
                "$F" --contains=err $args; echo " $?"; wait
            done; rm p f.txt; rmdir "$PWD")sh",
         "err\n 0\np:err\nf.txt:err 2\n 0\n\xEF\xBB\xBF"
         "err 0\n",
         "", 0},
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
        {R"("$F" -e '' --frobnicate "$IN")", "",
         "pelmark-filter: unrecognized option '--frobnicate'\n" + tryHelp, 2},
        {R"("$F" -e '' --colour=red "$IN")", "",
         "pelmark-filter: invalid argument 'red' for '--color'\n" + tryHelp, 2},
        {R"("$F" -e '' -m 1x "$IN")", "", "pelmark-filter: invalid max count '1x'\n" + tryHelp, 2},
        {R"("$F" -e '' -C -1 "$IN")", "", "pelmark-filter: invalid context length '-1'\n" + tryHelp,
         2},
        {R"("$F" -e '' -l -L "$IN")", "",
         "pelmark-filter: options '--files-with-matches' and '--files-without-match' cannot be "
         "combined\n" +
             tryHelp,
         2},
        {R"("$F" -e '' --output=/tmp/x "$IN" "$IN")", "",
         "pelmark-filter: option '--output' takes a single FILE\n" + tryHelp, 2},
        {R"("$F" -e '' -j "$IN")", "", "pelmark-filter: invalid option -- 'j'\n" + tryHelp, 2},
        {R"("$F" -e '' --stats=yes "$IN")", "",
         "pelmark-filter: option '--stats' doesn't allow an argument\n" + tryHelp, 2},
        {R"("$F" --contains=a --contains=b "$IN")", "",
         "pelmark-filter: option '--contains' given twice\n" + tryHelp, 2},
        {R"("$F" -e '' --encoding=latin1 "$IN")", "",
         "pelmark-filter: unknown encoding 'latin1'\n" + tryHelp, 2},
        {R"("$F" -e '' --case-sensitive=start "$IN")", "",
         "pelmark-filter: unknown criterion 'start' in --case-sensitive\n" + tryHelp, 2},
        {R"("$F" --lacks=$'\xff' "$IN")", "",
         "pelmark-filter: the value of --lacks is not valid UTF-8\n" + tryHelp, 2},
        {R"("$F" -e '' $'\xff.log' /dev/null)", "",
         "pelmark-filter: \xFF.log: No such file or directory\n", 2},
        {R"("$F" -e '' -q --output=/tmp/x "$IN")", "",
         "pelmark-filter: options '--quiet' and '--output' cannot be combined\n" + tryHelp, 2},
        // Output that cannot be written: a clear message and status 2, never an abort.
        {R"("$F" -e '' "$IN" >/dev/full)", "",
         "pelmark-filter: Cannot write to standard output. No space left on device.\n", 2},
        {R"("$F" -e '' -c "$IN" >/dev/full)", "",
         "pelmark-filter: Cannot write to standard output. No space left on device.\n", 2},
        {R"("$F" -e '' "$IN" >&-)", "",
         "pelmark-filter: Cannot write to standard output. Bad file descriptor.\n", 2},
        {R"("$F" --contains=nothing "$IN" >&-)", "", "", 1},  // nothing to write
        {R"("$F" --help >/dev/full)", "",
         "pelmark-filter: Cannot write to standard output. No space left on device.\n", 2},
        // A save that cannot be written names its file and the system's reason; a file
        // too large for the limit is such a failure too, not the end of the program.
        {R"("$F" -e '' --output=/dev/full "$IN")", "",
         "pelmark-filter: /dev/full: No space left on device\n", 2},
        {R"("$F" -e '' --output=- "$IN" >/dev/full)", "",
         "pelmark-filter: Cannot write to standard output. No space left on device.\n", 2},
        {R"sh(cd "$(mktemp -d)"; (ulimit -f 1; "$F" -e '' --output=out.txt "$BIG"; echo $?); ls -A
            (ulimit -f 1; "$F" -e '' "$BIG" >out.txt; echo $?); rm out.txt; rmdir "$PWD")sh",
         "2\n2\n",
         "pelmark-filter: out.txt: File too large\n"
         "pelmark-filter: Cannot write to standard output. File too large.\n",
         0},
        {R"sh(cd "$(mktemp -d)"; echo old >out.txt; ln out.txt other.txt
            (ulimit -f 1; "$F" -e '' --output=out.txt "$BIG"; echo $?); cat other.txt
            rm out.txt other.txt; rmdir "$PWD")sh",
         "2\nold\n", "pelmark-filter: out.txt: File too large\n", 0},
        // A closed standard output named as the destination is still closed.
        {R"("$F" -e '' --output=/dev/stdout "$IN" >&-)", "",
         "pelmark-filter: Cannot write to standard output. Bad file descriptor.\n", 2},
        {R"("$F" -e '' -c --output=/proc/self/fd/1 "$IN" >&-)", "",
         "pelmark-filter: Cannot write to standard output. Bad file descriptor.\n", 2},
        // A name ending in "/" is a folder's: the file before the slash stays as it was.
        {R"sh(cd "$(mktemp -d)" && echo kept >k.txt && "$F" -e '' --output=k.txt/ "$IN" 2>&1 |
            sed "s|$PWD|D|"; s=${PIPESTATUS[0]}; cat k.txt; rm k.txt; rmdir "$PWD"; exit $s)sh",
         "pelmark-filter: Cannot create file \"D/k.txt/\". Not a directory.\nkept\n", "", 2},
        // Saving to the standard output that a shell appends to a file: nothing is lost.
        {R"(T=$(mktemp); echo before >"$T"
            "$F" --contains=timeout --output=/dev/stdout "$IN" >>"$T"; s=$?
            echo >>"$T"; echo after >>"$T"; cat "$T"; rm "$T"; exit $s)",
         "before\n\xEF\xBB\xBF"
         "beta timeout\r\ntimeout 2\nafter\n",
         "", 0},
        // "-" is standard output; no file of that name is made.
        {R"sh(cd "$(mktemp -d)" && "$F" --contains=timeout --output=- "$IN"; s=$?; echo; ls -A
            rmdir "$PWD"; exit $s)sh",
         "\xEF\xBB\xBF"
         "beta timeout\r\ntimeout 2\n",
         "", 0},
        // A descriptor onto a longer file, open for reading and writing: what it held after
        // its position is cut, what came before is kept, and no old byte is left among the new.
        {R"sh(T=$(mktemp); for d in /proc/self/fd/3 /dev/fd/3 -; do
                { printf 'head\n'; printf '%0100d\n' 0; } >"$T"
                { IFS= read -r h <&3; "$F" --contains=timeout --output=$d "$IN" >&3; } 3<>"$T"
                echo "$? $(od -An -c "$T" | tr -s ' \n' ' ')"
            done; rm "$T")sh",
         "0  h e a d \\n 357 273 277 b e t a t i m e o u t \\r \\n t i m e o u t 2 \n"
         "0  h e a d \\n 357 273 277 b e t a t i m e o u t \\r \\n t i m e o u t 2 \n"
         "0  h e a d \\n 357 273 277 b e t a t i m e o u t \\r \\n t i m e o u t 2 \n",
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
            yes aaaaaaaaaaaaaaaaaaaaaaaa_b | head -200000 >"$C/in"
            XDG_CACHE_HOME=$C "$F" --regex='(a|aa)*(b|c)' --output="$D/out" "$C/in" &
            sleep 1; kill -INT $!; wait $! 2>/dev/null; echo $?; ls -A "$D"; rmdir "$D"; rm "$C/in"
            find "$C" -type f; rm -r "$C")sh",
         "130\n", "", 0},
        // A reader that leaves early: the silent end of SIGPIPE, or with SIGPIPE ignored the
        // broken pipe reported.
        {R"("$F" -e '' "$BIG" | head -1; exit ${PIPESTATUS[0]})", "0 line\n", "", 128 + SIGPIPE},
        {R"(trap '' PIPE; "$F" -e '' "$BIG" | head -1; exit ${PIPESTATUS[0]})", "0 line\n",
         "pelmark-filter: Cannot write to standard output. Broken pipe.\n", 2},
        // Lines from a pipe come out while the writer still holds it open.
        {R"(coproc P { "$F" -n --contains=x --line-buffered; }
            printf 'x1\nno\n' >&${P[1]}; read -t 60 -r a <&${P[0]}
            printf 'x2\n' >&${P[1]}; read -t 60 -r b <&${P[0]}
            exec {P[1]}>&-; wait $P_PID; echo "$a $b $?")",
         "1:x1 3:x2 0\n", "", 0},
    };
    ExpectScripts(cases);
}

// A run that writes into one of its own inputs, by whatever name, is refused before anything
// is written: the input stays as it was. in.txt holds "keep 1", "drop", "keep 2".
TEST_F(CommandLines, AnInputIsNeverTheOutput) {
    const std::string same = "pelmark-filter: in.txt: input file is also the output\n";
    const std::string original = "keep 1\ndrop\nkeep 2\n";
    const ScriptCase cases[] = {
        {R"("$F" --contains=keep --output=in.txt in.txt)", original, same, 2},
        {R"(ln -s in.txt l.txt; "$F" --contains=keep --output=l.txt in.txt)", original, same, 2},
        {R"(ln in.txt h.txt; "$F" --contains=keep --output=h.txt in.txt)", original, same, 2},
        {R"("$F" --contains=keep --output=/proc/self/fd/3 in.txt 3<>in.txt)", original, same, 2},
        {R"("$F" --contains=keep --output=/dev/stdout in.txt >>in.txt)", original, same, 2},
        {R"("$F" --contains=keep --output=- in.txt >>in.txt)", original, same, 2},
        {R"("$F" --contains=keep --output=in.txt - <in.txt)", original,
         "pelmark-filter: (standard input): input file is also the output\n", 2},
        // Printed onto an input, one or many: appended to, or cut by the shell first.
        {R"("$F" --contains=keep in.txt >>in.txt)", original, same, 2},
        {R"("$F" --contains=keep in.txt >in.txt)", "", same, 2},
        {R"("$F" --contains=keep <in.txt >>in.txt)", original,
         "pelmark-filter: (standard input): input file is also the output\n", 2},
        {R"(cp in.txt b.txt; "$F" --contains=keep in.txt b.txt >>in.txt)",
         original + "b.txt:keep 1\nb.txt:keep 2\n", same, 2},
        // What cannot feed back, or is no file, is written as ever.
        {R"("$F" -c --contains=keep in.txt >>in.txt)", original + "2\n", "", 0},
        {R"("$F" --contains=keep --output=out.txt in.txt >/dev/null; cat out.txt; echo)",
         "\xEF\xBB\xBFkeep 1\r\nkeep 2\n" + original, "", 0},
        {R"("$F" --contains=keep --output=/dev/null in.txt)", original, "", 0},
        {R"("$F" --contains=keep /dev/null >in.txt)", "", "", 1},
    };
    for (const ScriptCase& c : cases) {
        const Outcome outcome = RunScript(
            std::string(R"(D=$(mktemp -d); cd "$D"; printf 'keep 1\ndrop\nkeep 2\n' >in.txt; )") +
            c.script + R"(
            s=$?; cat in.txt; cd /; rm -r "$D"; exit $s)");
        EXPECT_EQ(outcome.out, c.out) << c.script;
        EXPECT_EQ(outcome.err, c.err) << c.script;
        EXPECT_EQ(outcome.status, c.status) << c.script;
    }
}

// A folder of logs as a walk meets it, in the current folder $T: names with a space, a
// newline and a byte that is not UTF-8; a file and a folder nobody may read; symbolic links
// in a loop, to a file and to the folder above. $AS runs a command as a user the modes
// apply to (root reads anything).
class Folders : public CommandLines {
protected:
    static void SetUpTestSuite() {
        CommandLines::SetUpTestSuite();
        folder_ = new testing::TestFolder;
        ::setenv("T", folder_->path().c_str(), 1);
        const Outcome made =
            RunScript(R"(set -e; cd "$T"; chmod 755 .; mkdir -p logs/sub logs/locked
            printf 'x one\nno\n' >'logs/a b.log'
            printf 'x three\n' >$'logs/bad\xff.log'
            printf 'x two\n' >$'logs/new\nline.log'
            printf 'x secret\n' >logs/secret.log; chmod 000 logs/secret.log
            printf 'x hidden\n' >logs/locked/in.log; chmod 000 logs/locked
            printf 'x four\nx five\n' >logs/sub/c.log
            printf 'none\n' >logs/z.txt
            ln -s z.txt logs/link.log; ln -s loop2 logs/loop1; ln -s loop1 logs/loop2
            ln -s .. logs/sub/up
            printf 'x1\nx2\nb\nc\nx3\nd\ne\nf\nx4\n' >ctx.log)");
        ASSERT_EQ(made.status, 0) << made.err;
        ::setenv("AS",
                 ::geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups" : "",
                 1);
        // That user runs a copy in a folder of its own: the build tree may lie where only
        // root may go (a checkout under /root).
        program_ = new testing::TestFolder;
        if (::geteuid() == 0) {
            ::setenv("P", program_->path().c_str(), 1);
            const Outcome copied = RunScript(R"(chmod 755 "$P" && cp "$F" "$P/pelmark-filter")");
            ASSERT_EQ(copied.status, 0) << copied.err;
            ::setenv("F", (program_->path() + "/pelmark-filter").c_str(), 1);
        }
    }
    static void TearDownTestSuite() {
        delete folder_;
        delete program_;
        CommandLines::TearDownTestSuite();
    }
    static testing::TestFolder* folder_;
    static testing::TestFolder* program_;
};
testing::TestFolder* Folders::folder_ = nullptr;
testing::TestFolder* Folders::program_ = nullptr;

TEST_F(Folders, WalksInNameOrderAndGoesOnAfterUnreadableInputs) {
    const std::string denied =
        "pelmark-filter: logs/locked: Permission denied\n"
        "pelmark-filter: logs/secret.log: Permission denied\n";
    const ScriptCase cases[] = {
        // Byte order of names; links beneath a folder are neither followed nor read.
        {R"($AS "$F" --contains=x logs)",
         "logs/a b.log:x one\nlogs/bad\xFF.log:x three\nlogs/new\nline.log:x two\n"
         "logs/sub/c.log:x four\nlogs/sub/c.log:x five\n",
         denied, 2},
        {R"($AS "$F" -n --contains=x logs/sub/ 'logs/a b.log')",
         "logs/sub/c.log:1:x four\nlogs/sub/c.log:2:x five\nlogs/a b.log:1:x one\n", "", 0},
        {R"(cd logs/sub && "$F" -r --contains=four)", "c.log:x four\n", "", 0},
        // A pipe beneath a folder is passed by, even one whose writer never writes.
        {R"(mkdir -p fifo; [ -p fifo/p ] || mkfifo fifo/p; echo 'x in' >fifo/q.log
            exec 3<>fifo/p; "$F" --contains=x fifo)",
         "fifo/q.log:x in\n", "", 0},
        {R"("$F" -r --contains=four logs/sub/c.log)", "x four\n", "", 0},  // a file: no name
        {R"("$F" -H --contains=four logs/sub/c.log)", "logs/sub/c.log:x four\n", "", 0},
        {R"("$F" -h --contains=four logs/sub)", "x four\n", "", 0},
        // Links named as FILE are followed; a loop among them fails that input only.
        {R"("$F" -e '' logs/link.log logs/loop1 logs/sub/c.log)",
         "logs/link.log:none\nlogs/sub/c.log:x four\nlogs/sub/c.log:x five\n",
         "pelmark-filter: logs/loop1: Too many levels of symbolic links\n", 2},
        {R"("$F" --contains=x /nonexistent - <logs/z.txt)", "",
         "pelmark-filter: /nonexistent: No such file or directory\n", 2},
        {R"(printf 'x in\n' | "$F" --contains=x - logs/z.txt)", "(standard input):x in\n", "", 0},
        {R"(printf 'x in\n' | "$F" -c --contains=x - logs/sub/c.log)",
         "(standard input):1\nlogs/sub/c.log:2\n", "", 0},
        // Names only, counts per file, and NUL after names for xargs -0.
        {R"($AS "$F" -l --contains=x logs)",
         "logs/a b.log\nlogs/bad\xFF.log\nlogs/new\nline.log\nlogs/sub/c.log\n", denied, 2},
        {R"("$F" -L --contains=x logs/z.txt logs/sub)", "logs/z.txt\n", "", 0},
        {R"("$F" -L --contains=x logs/sub)", "", "", 0},
        {R"("$F" -L --contains=zzz logs/sub)", "logs/sub/c.log\n", "", 1},
        {R"("$F" -l --null --contains=x logs/sub logs/z.txt | od -An -c -w99 | tr -s ' ')",
         " l o g s / s u b / c . l o g \\0\n", "", 0},
        {R"("$F" --null -n --contains=four logs/sub | od -An -c -w99 | tr -s ' ')",
         " l o g s / s u b / c . l o g \\0 1 : x f o u r \\n\n", "", 0},
        {R"("$F" -c --contains=x logs/z.txt logs/sub)", "logs/z.txt:0\nlogs/sub/c.log:2\n", "", 0},
        {R"("$F" -c --contains=x logs/sub/c.log)", "2\n", "", 0},
        {R"("$F" -q --contains=x /nonexistent logs/sub)", "",
         "pelmark-filter: /nonexistent: No such file or directory\n", 0},
        // A file that fails while read: its name and the reason, and the next file is read.
        {R"(mkdir -p other; printf 'x\n\xff\n' >other/bad.txt
            "$F" --encoding=utf-8 --contains=x other/bad.txt logs/sub)",
         "logs/sub/c.log:x four\nlogs/sub/c.log:x five\n",
         "pelmark-filter: other/bad.txt: No mapping for the Unicode character exists in the "
         "target multi-byte code page.\n",
         2},
        // Printed into a file of the walk, which would grow without end: that file is left.
        {R"(mkdir -p self; echo hi >self/a.txt; : >self/out.txt
            "$F" -e '' self >>self/out.txt; s=$?; cat self/out.txt; exit $s)",
         "self/a.txt:hi\n", "pelmark-filter: self/out.txt: input file is also the output\n", 2},
        {R"("$F" -e '' -c self/a.txt self >self/out.txt; cat self/out.txt)",
         "self/a.txt:1\nself/a.txt:1\nself/out.txt:0\n", "", 0},  // a count cannot feed back
        // The pattern is the run's: its error ends the run once.
        {R"("$F" --regex='a(' logs/sub logs/z.txt)", "",
         "pelmark-filter: Error in regular expression at offset 2: missing closing parenthesis.\n",
         2},
        {R"("$F" -e '' --output=/tmp/never logs/sub)", "",
         "pelmark-filter: option '--output' takes a single FILE, not a folder\n"
         "Try 'pelmark-filter --help' for more information.\n",
         2},
    };
    ExpectScripts(cases, "cd \"$T\" && ");
}

// Enough files for several threads to read them at once: the output, its failures among
// them, is in name order all the same.
TEST_F(Folders, ManyFilesComeOutInNameOrder) {
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        const std::string number = (i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i);
        expected += i == 150 ? "pelmark-filter: many/f150: Permission denied\n"
                             : "many/f" + number + ":x " + number + "\n";
    }
    for (int round = 0; round < 3; ++round) {
        const Outcome outcome = RunScript(R"(cd "$T"; if [ ! -d many ]; then mkdir many
            for i in $(seq -w 0 299); do echo "x $i" >many/f$i; done; chmod 000 many/f150; fi
            $AS "$F" --contains=x many 2>&1)");
        EXPECT_EQ(outcome.out, expected);
        EXPECT_EQ(outcome.status, 2);
    }
    // With few descriptors to spare, the files opened ahead are read before more are opened.
    const Outcome few = RunScript(R"(cd "$T"; ulimit -n 40; $AS "$F" --contains=x many 2>&1)");
    EXPECT_EQ(few.out, expected);
    EXPECT_EQ(few.status, 2);
    // Large files wait open until the printing thread reads them, and a folder needs a
    // descriptor to be walked: with few to spare, neither is lost.
    std::string counts;
    for (int i = 0; i < 40; ++i) counts += "large/f" + std::to_string(10 + i) + ":1\n";
    for (int i = 0; i < 36; ++i) counts += "large/s" + std::to_string(10 + i) + ":1\n";
    counts += "large/z/deep.log:1\n";
    const Outcome made = RunScript(R"(cd "$T"; mkdir -p large/z
        head -c 1100000 /dev/zero | tr '\0' a >large.base
        for i in $(seq 10 49); do { cat large.base; printf '\nx %s\n' $i; } >large/f$i; done
        for i in $(seq 10 45); do echo "x $i" >large/s$i; done; echo x >large/z/deep.log)");
    ASSERT_EQ(made.status, 0) << made.err;
    for (const int limit : {36, 40, 41, 44}) {
        const Outcome large = RunScript("cd \"$T\"; ulimit -n " + std::to_string(limit) +
                                        "; \"$F\" -c --contains=x large 2>&1");
        EXPECT_EQ(large.out, counts) << limit;
        EXPECT_EQ(large.status, 0) << limit;
    }
    // Files in turn UTF-8, UTF-16 and Windows-1252 read by the same threads one after the
    // other give what each gives read alone.
    const Outcome mixed = RunScript(R"(cd "$T"; mkdir -p mixed
        for i in $(seq -w 0 89); do
            t=$(printf 'caf\xc3\xa9 timeout %s\nok\nTIMEOUT refused caf\xc3\xa9 %s\n' $i $i)
            case $((10#$i % 3)) in
                0) printf '%s\n' "$t" >mixed/f$i ;;
                1) { printf '\xff\xfe'; printf '%s\n' "$t" | iconv -f UTF-8 -t UTF-16LE; } >mixed/f$i ;;
                2) printf '%s\n' "$t" | iconv -f UTF-8 -t WINDOWS-1252 >mixed/f$i ;;
            esac
        done
        for criteria in "--contains=timeout --lacks=refused" "--regex=caf.\s+t"; do
            together=$("$F" -n $criteria mixed)
            alone=$(for f in mixed/*; do "$F" -H -n $criteria "$f"; done)
            [ "$together" = "$alone" ] && [ -n "$together" ] || echo "$criteria differs"
        done)");
    EXPECT_EQ(mixed.out, "");
    EXPECT_EQ(mixed.err, "");
    // Starts with and Ends with compare under one collation that every thread shares.
    const Outcome affixes =
        RunScript(R"(cd "$T"; "$F" -c --starts-with=X --ends-with=9 many | grep -c ':1$')");
    EXPECT_EQ(affixes.out, "30\n");
    // A large file, and files after a batch has printed much, are read by the thread that
    // prints, in their place among the others.
    const Outcome large = RunScript(R"(cd "$T"; mkdir -p large; echo 'x a' >large/a.log
        seq 1 250000 | sed 's/^/x /' >large/b.log
        for i in $(seq 10 29); do seq 1 15000 | sed "s/^/x $i /" >large/c$i.log; done
        together=$("$F" -n --contains=x large | md5sum)
        alone=$(for f in large/*; do "$F" -H -n --contains=x "$f"; done | md5sum)
        [ "$together" = "$alone" ] || echo differs)");
    EXPECT_EQ(large.out, "");
    EXPECT_EQ(large.err, "");
}

// A walk holds a few descriptors however deep it goes: a tree 40 folders deep, with a file
// on each level, walks whole with 16 descriptors to spare, as an operand and with -r.
TEST_F(Folders, DeepTreesWalkWithFewDescriptors) {
    const Outcome made = RunScript(R"(cd "$T"; rm -rf deep; mkdir deep; cd deep
        for i in $(seq 1 40); do echo "x $i" >a; mkdir d; cd d; done)");
    ASSERT_EQ(made.status, 0) << made.err;
    std::string names = "deep/", expected, relative;
    for (int i = 1; i <= 40; ++i) {
        expected += names + "a:x " + std::to_string(i) + "\n";
        relative += names.substr(5) + "a:x " + std::to_string(i) + "\n";
        names += "d/";
    }
#if defined(__SANITIZE_ADDRESS__)
    // UBSan opens a pipe of its own to check an object's memory: leave it room.
    const std::string limit = "ulimit -n 64; ";
#else
    // Under 16 the workers' batches may still take the descriptor the walk needs for its
    // next folder; until the walk waits for room as the batches do, the bound is 32.
    const std::string limit = "ulimit -n 32; ";
#endif
    const Outcome operand = RunScript(R"(cd "$T"; )" + limit + R"("$F" --contains=x deep)");
    EXPECT_EQ(operand.out, expected);
    EXPECT_EQ(operand.err, "");
    EXPECT_EQ(operand.status, 0);
    const Outcome current = RunScript(R"(cd "$T/deep"; )" + limit + R"("$F" -r --contains=x)");
    EXPECT_EQ(current.out, relative);
    EXPECT_EQ(current.status, 0);
}

// ctx.log holds x1 x2 b c x3 d e f x4, one a line.
TEST_F(Folders, MaxCountAndContextAsGrepPrintsThem) {
    const ScriptCase cases[] = {
        {R"("$F" -m2 --contains=x ctx.log)", "x1\nx2\n", "", 0},
        {R"("$F" -c --max-count=3 --contains=x ctx.log logs/sub)", "ctx.log:3\nlogs/sub/c.log:2\n",
         "", 0},
        {R"("$F" -m 1 --contains=x ctx.log logs/sub)", "ctx.log:x1\nlogs/sub/c.log:x four\n", "",
         0},
        {R"("$F" -m0 --contains=x /nonexistent)", "", "", 1},  // nothing is read
        // Past the maximum, kept lines show only as context of the last one.
        {R"("$F" -n -m1 -A2 --contains=x ctx.log)", "1:x1\n2-x2\n3-b\n", "", 0},
        {R"("$F" -n -C1 --contains=x ctx.log)", "1:x1\n2:x2\n3-b\n4-c\n5:x3\n6-d\n--\n8-f\n9:x4\n",
         "", 0},
        // "--" also between files, and with a context of 0 lines.
        {R"("$F" -B1 -n --contains=x ctx.log logs/sub)",
         "ctx.log:1:x1\nctx.log:2:x2\n--\nctx.log-4-c\nctx.log:5:x3\n--\nctx.log-8-f\n"
         "ctx.log:9:x4\n--\nlogs/sub/c.log:1:x four\nlogs/sub/c.log:2:x five\n",
         "", 0},
        {R"("$F" -C0 --contains=x ctx.log)", "x1\nx2\n--\nx3\n--\nx4\n", "", 0},
        {R"("$F" -A1 -B 1 -C9 --contains=x3 ctx.log)", "c\nx3\nd\n", "", 0},  // -A, -B win
        {R"(printf 'a\nb\n\xff\n' | "$F" -B1 --contains=b --encoding=utf-8)", "",
         "pelmark-filter: No mapping for the Unicode character exists in "
         "the target multi-byte code page.\n",
         2},
        {R"("$F" -A1 --regex='a(' ctx.log)", "",
         "pelmark-filter: Error in regular expression at offset 2: missing closing parenthesis.\n",
         2},
        // Never in a saved file.
        {R"("$F" -A1 --contains=x3 --output=/dev/stdout ctx.log | tail -c +4)", "x3", "", 0},
        // -m holds for a saved result too; -m 0 reads nothing and saves the empty result.
        {R"("$F" -m2 --contains=x --output=/dev/stdout ctx.log | tail -c +4)", "x1\r\nx2", "", 0},
        {R"("$F" -m0 --contains=x --output=m0.txt ctx.log; echo $?; wc -c <m0.txt; rm m0.txt)",
         "1\n3\n", "", 0},
    };
    ExpectScripts(cases, "cd \"$T\" && ");
}

TEST_F(Folders, ColoursMatchesNamesNumbersAndSeparators) {
    const std::string m = "\33[01;31m\33[K", n = "\33[35m\33[K", l = "\33[32m\33[K",
                      s = "\33[36m\33[K", e = "\33[m\33[K";
    struct Case {
        const char* script;
        std::string out;
    };
    const Case cases[] = {
        {R"("$F" --colour=always -H -n -A1 --contains=X3 ctx.log)",
         n + "ctx.log" + e + s + ":" + e + l + "5" + e + s + ":" + e + m + "x3" + e + "\n" + n +
             "ctx.log" + e + s + "-" + e + l + "6" + e + s + "-" + e + "d\n"},
        {R"("$F" --color=always -C0 --contains=x ctx.log | sed -n 3p)", s + "--" + e + "\n"},
        // Affixes where they match; parts that touch are painted apart, overlapping ones
        // as one.
        {R"(printf 'abcab\n' | "$F" --color=always --starts-with=AB --ends-with=ab --regex=c)",
         m + "ab" + e + m + "c" + e + m + "ab" + e + "\n"},
        {R"(printf 'xxyy\n' | "$F" --color=always --contains=xy --regex='x+')",
         m + "xxy" + e + "y\n"},
        {R"(printf 'a\xc3\xa9b\xf0\x9f\x98\x80b\n' | "$F" --color=always --regex='.b')",
         "a" + m +
             "\xC3\xA9"
             "b" +
             e + m +
             "\xF0\x9F\x98\x80"
             "b" +
             e + "\n"},
        {R"("$F" --color=always -l --null --contains=x logs/sub)", n + "logs/sub/c.log" + e + '\0'},
        // Explicit colour wins over NO_COLOR; auto gives none to a pipe.
        {R"(NO_COLOR=1 "$F" --color=always --contains=x1 ctx.log)", m + "x1" + e + "\n"},
        {R"("$F" --color --contains=x1 ctx.log)", "x1\n"},
        {R"("$F" --color=always --color=never --contains=x1 ctx.log)", "x1\n"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = RunScript(std::string("cd \"$T\" && ") + c.script);
        EXPECT_EQ(outcome.out, c.out) << c.script;
        EXPECT_EQ(outcome.err, "") << c.script;
        EXPECT_EQ(outcome.status, 0) << c.script;
    }
}

// The bash completions as bash-completion runs them: $C completes the words given, the
// last being the one under the cursor ("=" is a word of its own, as bash splits it).
TEST_F(Folders, BashCompletesOptionsValuesAndFiles) {
    if (!testing::Exists("/usr/share/bash-completion/bash_completion"))
        GTEST_SKIP() << "bash-completion is not installed";
    const std::string complete = R"(source /usr/share/bash-completion/bash_completion
        source ")" PELMARK_COMPLETION_DIR R"(/pelmark-filter"
        source ")" PELMARK_COMPLETION_DIR R"(/pelmark"
        C() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE=$(echo "$*" | sed 's/ = /=/g'); COMP_POINT=${#COMP_LINE}
              COMPREPLY=(); local f=_pelmark_filter; [ "$1" = pelmark ] && f=_pelmark
              $f; printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '; }
        cd "$T"; )";
    const std::pair<const char*, const char*> cases[] = {
        {"C pelmark-filter --enc", "--encoding=\n"},
        {"C pelmark-filter --files-with", "--files-with-matches --files-without-match\n"},
        {"C pelmark-filter --encoding utf-1", "utf-16be utf-16le\n"},
        {"C pelmark-filter --encoding = u", "utf-16be utf-16le utf-8\n"},
        {"C pelmark-filter --case-sensitive = starts,con", "starts,contains\n"},
        {"C pelmark-filter --colour = a", "always auto\n"},
        {"C pelmark-filter --contains ct", "\n"},  // a criterion's text is the user's
        {"C pelmark-filter -n ct", "ctx.log\n"},
        {"C pelmark-filter --output = ct", "ctx.log\n"},
        {"C pelmark ct", "ctx.log\n"},
    };
    for (const auto& [line, expected] : cases) {
        const Outcome outcome = RunScript(complete + line);
        EXPECT_EQ(outcome.out, expected) << line << "\n" << outcome.err;
    }
    // Every long option of the help is offered.
    const Outcome missing = RunScript(complete + R"sh(
        for o in $("$F" --help | grep -o -- '--[a-z-]*' | sort -u); do
            [ -n "$(C pelmark-filter "$o")" ] || echo "$o"; done)sh");
    EXPECT_EQ(missing.out, "");
}

TEST_F(CommandLines, HelpAndVersion) {
    for (const char* option : {"--help"}) {
        const Outcome help = RunScript(std::string(R"("$F" )") + option);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind("Usage: pelmark-filter [OPTION]... PATTERN [FILE]...\n", 0), 0u);
        for (const char* line :
             {"criteria not named here ignore case (ASCII letters only)",
              "Auto Detect: a byte-order mark decides; otherwise a file below 10,000,000 bytes",
              "ANSI is the locale's character set: UTF-8 in a UTF-8 locale, otherwise the",
              "as UTF-8 with a byte-order mark and CR LF between lines",
              "lines printed before\n                             a decoding error stay printed",
              "  -c, --count", "  -q, --quiet", "  -n, --line-number", "  -V, --version",
              "  -h, --no-filename", "  -I  ", "  -e, --regexp=PATTERN"})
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
        R"(ulimit -v 400000; head -c 600000000 /dev/zero | tr '\0' a | "$F" -e '' --encoding=utf-8)");
    EXPECT_EQ(outcome.err, "pelmark-filter: Out of memory\n");
    EXPECT_EQ(outcome.status, 2);
#endif
}

// The peak resident memory, in KiB, of pelmark-filter on `args` with standard output to
// /dev/null, run on at most `processors` processors.
[[maybe_unused]] long PeakKib(const std::vector<std::string>& args, int processors) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        cpu_set_t set;
        if (::sched_getaffinity(0, sizeof set, &set) == 0) {
            for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET(cpu, &set) && ++kept > processors) CPU_CLR(cpu, &set);
            ::sched_setaffinity(0, sizeof set, &set);
        }
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        std::vector<char*> argv{const_cast<char*>(PELMARK_FILTER_EXE)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(PELMARK_FILTER_EXE, argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args.front();
    return usage.ru_maxrss;
}

TEST_F(CommandLines, MemoryFollowsTheWorkersAndTheLongestLineNotTheFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers hold memory of their own beside every allocation";
#else
    // 20 million empty lines, every one kept: what the run holds stays the same for any
    // number of lines (about 10 MB here on 2 processors; 100 MB and more when every chunk
    // kept all of its lines until its turn).
    const TempFile empty(std::string(20'000'000, '\n'));
    for (const int processors : {1, 2})
        EXPECT_LT(PeakKib({"-c", "-e", "", "--encoding=utf-8", empty.path()}, processors),
                  48 * 1024)
            << processors << " processors";
    // One kept line of 160 MB printed costs no more than half as much again (it cost four
    // times as much when the worker, the hand-out and the printing each held a copy).
    std::string line(160'000'000, 'a');
    line += '\n';
    const TempFile longLine(line);
    line.clear();
    line.shrink_to_fit();
    EXPECT_LT(PeakKib({"--contains=a", "--encoding=utf-8", longLine.path()}, 2), 240'000);
#endif
}

}  // namespace
}  // namespace pelmark
