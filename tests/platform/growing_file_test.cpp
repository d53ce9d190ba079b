// Following a named file through appends, renames, cuts and removals, with inotify and
// with the polling fallback. The test is the writer; it steps in lockstep with a reader
// thread through the reader's waits, never through time.
#include "platform/growing_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/failure.h"
#include "platform/file_access.h"
#include "platform/stop_signal.h"
#include "support/growing_file_reader.h"
#include "support/test_folder.h"

namespace pelmark {
namespace {

using testing::ThreadedReader;
using testing::WaitGate;
using Event = GrowingRead::Event;

void Append(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

/// Follows <folder>/app.log, with inotify or (the parameter) by polling.
class GrowingFileTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { Append(log_, ""); }
    void TearDown() override {
        stop_.Raise();
        reader_.reset();
    }
    /// Opens the log and starts the reader.
    void StartReading() {
        GrowingFileOptions options;
        options.watch.forcePolling = GetParam();
        options.watch.pollMilliseconds = 20;  // keeps the polled tests short
        options.beforeWait = [this] { gate_.Waiting(); };
        file_ = std::make_unique<GrowingFile>(log_, stop_, options);
        EXPECT_EQ(file_->Polls(), GetParam());
        reader_ = std::make_unique<ThreadedReader>(*file_, gate_);
    }

    /// Blocks until the reader has looked at everything after its `waits`-th wait had begun:
    /// the next wait with inotify, which wakes only for a change; the one after it when
    /// polling, where a tick may have begun just before the change.
    void AwaitLookAfter(std::uint64_t waits) { gate_.AwaitWaitAfter(waits + (GetParam() ? 1 : 0)); }

    testing::TestFolder folder_;
    std::string log_ = folder_ / "app.log";
    StopSignal stop_;
    WaitGate gate_;
    std::unique_ptr<GrowingFile> file_;
    std::unique_ptr<ThreadedReader> reader_;
};

TEST_P(GrowingFileTest, ReadsWhatIsThereThenWaitsForEachAppend) {
    Append(log_, "first\nsecond\n");
    StartReading();
    reader_->ExpectData("first\nsecond\n");
    Append(log_, "third");  // half a line is handed on as it is: lines are not this layer's
    reader_->ExpectData("third");
    Append(log_, " and more\n");
    reader_->ExpectData(" and more\n");
}

TEST_P(GrowingFileTest, RenamedAwayIsReadToItsEndThenTheNewFileFromItsStart) {
    Append(log_, "old 1\n");
    StartReading();
    reader_->ExpectData("old 1\n");
    ASSERT_EQ(std::rename(log_.c_str(), (folder_ / "app.log.1").c_str()), 0);
    // Until a file comes under the name, the writer may still write to the one renamed.
    Append(folder_ / "app.log.1", "old 2\n");
    reader_->ExpectData("old 2\n");
    Append(folder_ / "app.log.1", "old 3\n");
    Append(log_, "new 1\n");
    reader_->ExpectData("old 3\n");
    reader_->ExpectEvent(Event::NewFile);
    reader_->ExpectData("new 1\n");
    Append(log_, "new 2\n");
    reader_->ExpectData("new 2\n");
}

TEST_P(GrowingFileTest, ReplacedAtOnceByRenameOverTheName) {
    Append(log_, "old\n");
    StartReading();
    reader_->ExpectData("old\n");
    Append(folder_ / "next", "new\n");
    ASSERT_EQ(std::rename((folder_ / "next").c_str(), log_.c_str()), 0);
    reader_->ExpectEvent(Event::NewFile);
    reader_->ExpectData("new\n");
}

TEST_P(GrowingFileTest, CutInPlaceIsSaidOnceAndReadAgainFromItsStart) {
    Append(log_, "a long line before the cut\n");
    StartReading();
    reader_->ExpectData("a long line before the cut\n");
    ASSERT_EQ(::truncate(log_.c_str(), 0), 0);
    reader_->ExpectEvent(Event::Truncated);
    Append(log_, "after\n");
    reader_->ExpectData("after\n");
    Append(log_, "more\n");
    reader_->ExpectData("more\n");
}

TEST_P(GrowingFileTest, WrittenAgainBeforeTheCutIsSeenStillReadsFromTheStart) {
    Append(log_, "0123456789\n");
    StartReading();
    reader_->ExpectData("0123456789\n");
    // The writer writes at once after the cut: the lines written since are kept.
    ASSERT_EQ(::truncate(log_.c_str(), 0), 0);
    Append(log_, "new\n");
    reader_->ExpectEvent(Event::Truncated);
    reader_->ExpectData("new\n");
}

TEST_P(GrowingFileTest, RemovedIsWaitedOnUntilItComesBack) {
    Append(log_, "before\n");
    StartReading();
    reader_->ExpectData("before\n");
    ASSERT_EQ(::unlink(log_.c_str()), 0);
    reader_->ExpectEvent(Event::Removed);  // and waits now for the name
    Append(log_, "back\n");
    reader_->ExpectEvent(Event::NewFile);
    reader_->ExpectData("back\n");
}

TEST_P(GrowingFileTest, AFolderUnderTheNameIsWaitedPast) {
    StartReading();
    reader_->AwaitIdle();
    ASSERT_EQ(::unlink(log_.c_str()), 0);
    reader_->ExpectEvent(Event::Removed);
    const auto waits = gate_.Count();
    ASSERT_EQ(::mkdir(log_.c_str(), 0755), 0);
    AwaitLookAfter(waits);
    ASSERT_EQ(::rmdir(log_.c_str()), 0);
    Append(log_, "file again\n");
    reader_->ExpectEvent(Event::NewFile);
    reader_->ExpectData("file again\n");
}

TEST_P(GrowingFileTest, TheFolderRemovedAndMadeAgain) {
    const std::string folder = folder_ / "logs";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    log_ = folder + "/app.log";
    Append(log_, "one\n");
    StartReading();
    reader_->ExpectData("one\n");
    ASSERT_EQ(::unlink(log_.c_str()), 0);
    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    reader_->ExpectEvent(Event::Removed);
    const auto waits = gate_.Count();
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    AwaitLookAfter(waits);  // the folder is watched again, where inotify is used
    Append(log_, "two\n");
    reader_->ExpectEvent(Event::NewFile);
    reader_->ExpectData("two\n");
}

TEST_P(GrowingFileTest, ANameThatIsALinkFollowsItsTarget) {
    const std::string target = folder_ / "real.log";
    Append(target, "real 1\n");
    ASSERT_EQ(::unlink(log_.c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), log_.c_str()), 0);
    StartReading();
    reader_->ExpectData("real 1\n");
    // The target is rotated in its own right: no event of the link's folder says so.
    ASSERT_EQ(std::rename(target.c_str(), (folder_ / "real.log.1").c_str()), 0);
    Append(target, "real 2\n");
    reader_->ExpectEvent(Event::NewFile);
    reader_->ExpectData("real 2\n");
}

TEST_P(GrowingFileTest, StopEndsTheWait) {
    Append(log_, "line\n");
    StartReading();
    reader_->ExpectData("line\n");
    stop_.Raise();
    reader_->ExpectEvent(Event::Stopped);
}

INSTANTIATE_TEST_SUITE_P(Watch, GrowingFileTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Polling" : "Inotify"; });

TEST(GrowingFileOpen, FailsAsOpeningAFileDoes) {
    testing::TestFolder folder;
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const StopSignal stop;
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {folder / "missing",
         "Cannot open file \"" + folder / "missing" + "\". No such file or directory"},
        {folder.path(), "Cannot open file \"" + folder.path() + "\". Is a directory"},
        {fifo, "Cannot open file \"" + fifo + "\". Not a regular file"},
    };
    for (const Case& c : cases) {
        try {
            GrowingFile file(c.path, stop);
            ADD_FAILURE() << c.path << " opened";
        } catch (const Failure& failure) {
            EXPECT_STREQ(failure.what(), c.message.c_str());
        }
    }
}

TEST(GrowingFileOpen, GoesOnWhereAnotherReaderStopped) {
    testing::TestFolder folder;
    const std::string log = folder / "app.log";
    Append(log, "read before\nrest\n");
    UniqueDescriptor open(::open(log.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(open);
    // Replaced before the follower takes over: the rest of the file opened comes first.
    Append(folder / "next", "new\n");
    ASSERT_EQ(std::rename((folder / "next").c_str(), log.c_str()), 0);
    const StopSignal stop;
    GrowingFile file(std::move(open), 12, log, stop);
    char buffer[64];
    GrowingRead read = file.Read(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, read.size), "rest\n");
    EXPECT_EQ(file.Read(buffer, sizeof buffer).event, Event::NewFile);
    read = file.Read(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, read.size), "new\n");
}

TEST(GrowingFileOpen, PollsWhenNoInotifyInstanceIsLeft) {
    testing::TestFolder folder;
    const std::string log = folder / "app.log";
    Append(log, "line\n");
    // In a child: no descriptor left, as when the user's inotify instances are used up.
    EXPECT_EXIT(
        {
            UniqueDescriptor open(::open(log.c_str(), O_RDONLY | O_CLOEXEC));
            const StopSignal stop;
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(std::max(open.Get(), stop.Descriptor()) + 1);
            ::setrlimit(RLIMIT_NOFILE, &limit);
            while (::dup(STDERR_FILENO) >= 0) {
            }  // the free numbers below the limit as well
            GrowingFile file(std::move(open), 0, log, stop);
            char buffer[16];
            const GrowingRead read = file.Read(buffer, sizeof buffer);
            std::_Exit(file.Polls() && std::string(buffer, read.size) == "line\n" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(StopSignalTest, StaysRaised) {
    const StopSignal stop;
    EXPECT_FALSE(stop.Raised());
    stop.Raise();
    stop.Raise();
    EXPECT_TRUE(stop.Raised());
    EXPECT_TRUE(stop.Raised());
}

}  // namespace
}  // namespace pelmark
