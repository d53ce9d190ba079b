// A run on its own thread: lines arrive in batches in file order, progress is reported, and
// a stop ends it, as a good run, also where it waits on a pipe that sends nothing.
#include "filter/run/background_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "filter/run/worker_thread.h"
#include "filter/text/status_text.h"
#include "platform/failure.h"
#include "support/temp_file.h"

namespace pelmark {
namespace {

using testing::TempFile;

// Waits, taking batches, until the run has ended; returns every line taken.
std::vector<std::string> TakeUntilEnded(BackgroundRun& run) {
    std::vector<std::string> lines;
    LineBatch batch;
    for (;;) {
        const bool ended = run.Ended();
        run.TakeBatch(batch);
        for (std::size_t i = 0; i < batch.Count(); ++i) lines.emplace_back(batch.Line(i));
        if (ended) return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(BackgroundRun, KeptLinesArriveInFileOrderWithTheCounts) {
    std::string text;
    for (int i = 0; i < 300'000; ++i) text += "line " + std::to_string(i) + "\n";
    TempFile file(text);
    FilterRequest request{file.path(), {}, EncodingChoice::Utf8};
    request.criteria.contains = {u"7", true};
    BackgroundRun run(request, {});
    const std::vector<std::string> lines = TakeUntilEnded(run);
    EXPECT_EQ(run.Outcome(), 300'000);
    EXPECT_FALSE(run.WasStopped());
    std::vector<std::string> expected;
    for (int i = 0; i < 300'000; ++i)
        if (std::to_string(i).find('7') != std::string::npos)
            expected.push_back("line " + std::to_string(i));
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(run.Kept(), static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(run.Progress().bytesTotal.load(), text.size());
}

TEST(BackgroundRun, StopEndsARunThatWaitsOnAPipe) {
    // A pipe that sends two lines and then nothing: the run waits in its read.
    const std::string fifo = ::testing::TempDir() + "pelmark_stop_fifo";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The test holds both ends: opening never waits and the write never meets a closed pipe.
    const int gate = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(gate, 0);
    ASSERT_EQ(::write(gate, "a1\na2\n", 6), 6);
    std::atomic<bool> endedCalled{false};
    {
        BackgroundRun run({fifo, {}, EncodingChoice::Utf8}, [&] { endedCalled = true; });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(run.Ended());
        run.Stop();
        // The pipe stays open: a run that ended stopped saw the stop in its wait.
        const std::vector<std::string> lines = TakeUntilEnded(run);
        EXPECT_TRUE(run.WasStopped());
        // Lines come out by whole blocks of the pipe; the stop came before the first one ended.
        EXPECT_EQ(run.Outcome(), static_cast<std::int64_t>(lines.size()));
    }
    // The run's last act, done once its thread has been joined.
    EXPECT_TRUE(endedCalled);
    ::close(gate);
    ::unlink(fifo.c_str());
}

TEST(BackgroundRun, AStopDuringASlowSearchEndsTheRunOneWayOrTheOther) {
    // A pattern whose search of this line runs into PCRE's step limit: the run ends either
    // stopped, or with the limit's failure naming the line, never otherwise. The line holds
    // a "d", one of the texts the pattern requires, so that it reaches PCRE.
    std::string line;
    for (int i = 0; i < 60'000; ++i) line += "ab";
    TempFile file("match\n" + line + "cxd\n");
    FilterRequest request{file.path(), {}, EncodingChoice::Utf8};
    request.criteria.regex = {u"^(a|b|ab)*c?(a|b)*(ab)*d|match", true};
    BackgroundRun run(request, {});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run.Stop();
    const std::vector<std::string> lines = TakeUntilEnded(run);
    if (run.WasStopped()) {
        // The stop cut the second line's test short: at most the first line came out.
        EXPECT_LE(lines.size(), 1u);
    } else {
        // The search ran out of its budget first: the run failed on line 2 as it should.
        try {
            run.Outcome();
            FAIL() << "a run that was neither stopped nor failed";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.Message(), u"The regular expression needs too many steps on line 2");
        }
    }
}

TEST(BackgroundRun, ProgressMovesWhileASlowPatternWorksThroughOneChunk) {
    // Lines that take the pattern milliseconds each: the watcher sees the bytes go on before
    // their chunk is done, and its kept lines come out a few times a second, each counted
    // as read before it shows as kept. In the
    // first file they fill the first chunk the threads share out; in the second they come
    // after a chunk of lines the pattern cannot match, which waits for them to be checked.
    const std::string slow = "aaaaaaaaaaaaaaaaaaaaaaaa_b\n";
    std::string afterFast;
    while (afterFast.size() < (1u << 20) + 4096) afterFast += "aaaaaaaaaaaaaaaaaaaaaaaa_x\n";
    const std::uint64_t fastBytes = afterFast.size();
    for (int i = 0; i < 4000; ++i) afterFast += slow;
    std::string alone;
    for (int i = 0; i < 4000; ++i) alone += slow;
    for (const auto& [text, from] : {std::pair{alone, std::uint64_t{0}}, {afterFast, fastBytes}}) {
        TempFile file(text);
        FilterRequest request{file.path(), {}, EncodingChoice::Utf8};
        request.criteria.regex = {u"(a|aa)*(b|c)", true};
        BackgroundRun run(request, {});
        std::uint64_t bytesSeen = 0;
        while (!run.Ended() && bytesSeen <= from) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            bytesSeen = run.Progress().bytesDone.load();
        }
        const std::int64_t keptSoFar = run.Kept();
        EXPECT_GE(run.Progress().linesRead.load(), keptSoFar);
        // Every slow line passes: the lines kept come out while the chunk is at work.
        for (int wait = 0; wait < 1000 && run.Kept() == 0 && !run.Ended(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GT(run.Kept(), 0);
        run.Stop();
        const std::vector<std::string> kept = TakeUntilEnded(run);
        ASSERT_TRUE(run.WasStopped()) << "the run ended before its progress showed";
        EXPECT_GT(bytesSeen, from);
        EXPECT_LT(bytesSeen, text.size());
        // The stopped run keeps the lines its chunk's worker tested before the stop: every
        // slow line passes, and those before the one the watcher saw under test were done.
        EXPECT_GE(kept.size(), (bytesSeen - from) / slow.size());
        EXPECT_EQ(run.Progress().linesRead.load(), run.Kept() + from / slow.size());
    }
}

TEST(BackgroundRun, AFailureComesBackAfterTheLinesBeforeIt) {
    TempFile file("x1\nx2\nbad \xFF\n");
    FilterRequest request{file.path(), {}, EncodingChoice::Utf8};
    BackgroundRun run(request, {});
    TakeUntilEnded(run);
    try {
        run.Outcome();
        FAIL() << "ill-formed UTF-8 must fail the run";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.Message(),
                  u"No mapping for the Unicode character exists in the target multi-byte code "
                  u"page");
    }
}

TEST(WorkerThread, NeverTakesTheSignalsThatEndTheProgram) {
    sigset_t before, inThread, after;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &before);
    {
        WorkerThread thread([&] { ::pthread_sigmask(SIG_BLOCK, nullptr, &inThread); });
    }
    ::pthread_sigmask(SIG_BLOCK, nullptr, &after);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        EXPECT_EQ(::sigismember(&inThread, signal), 1) << signal;
        EXPECT_EQ(::sigismember(&after, signal), ::sigismember(&before, signal)) << signal;
    }
}

TEST(RunStatusTexts, ProgressAndStop) {
    EXPECT_EQ(StoppedAfterText(1234), u"Stopped after 1.234 sec");
    EXPECT_EQ(RunProgressText(42, 100, 5000), u"Please wait... 42%");
    EXPECT_EQ(RunProgressText(100, 100, 5000), u"Please wait... 100%");
    EXPECT_EQ(RunProgressText(5, 0, 12'345), u"Please wait... 12 sec");
}

}  // namespace
}  // namespace pelmark
