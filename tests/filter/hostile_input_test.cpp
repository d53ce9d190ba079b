// Inputs a log filter meets in the wild: huge lines, floods of empty lines, files that change
// while they are read, pipes, devices, binary data and odd file names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "filter/results/line_sink.h"
#include "filter/results/line_store.h"
#include "filter/run/filter_run.h"
#include "platform/failure.h"
#include "support/temp_file.h"

namespace pelmark {
namespace {

using testing::TempFile;

struct CountingSink : LineSink {
    std::int64_t kept = 0;
    std::uint64_t bytes = 0;
    std::function<void()> onAppend;
    bool Append(std::int64_t, std::u16string_view line) override {
        ++kept;
        bytes += line.size();
        if (onAppend) onAppend();
        return true;
    }
    bool AppendUtf8(std::int64_t, std::string_view line) override {
        ++kept;
        bytes += line.size();
        if (onAppend) onAppend();
        return true;
    }
};

std::u16string FailureText(const FilterRequest& request, LineSink& sink) {
    try {
        RunFilter(request, sink);
    } catch (const Failure& failure) {
        return failure.Message();
    }
    return u"(none)";
}

TEST(HostileInput, OneLineOfOneGibibyte) {
    // Sparse files: a single line of NUL characters, then "end". The UTF-8 path takes the
    // full gibibyte; the widening path, which holds the line as UTF-16, a smaller one.
    struct Case {
        EncodingChoice encoding;
        off_t size;
    };
    for (const Case& c :
         {Case{EncodingChoice::Utf8, off_t{1} << 30}, Case{EncodingChoice::Ansi, off_t{1} << 27}}) {
        TempFile file;
        const int fd = ::open(file.path().c_str(), O_WRONLY);
        ASSERT_EQ(::ftruncate(fd, c.size), 0);
        ASSERT_EQ(::pwrite(fd, "end", 3, c.size), 3);
        ::close(fd);
        FilterRequest request{file.path(), {}, c.encoding};
        request.criteria.endsWith = {u"end", true};
        CountingSink sink;
        EXPECT_EQ(RunFilter(request, sink), 1);
        EXPECT_EQ(sink.kept, 1);
        EXPECT_EQ(sink.bytes, static_cast<std::uint64_t>(c.size) + 3);
    }
}

TEST(HostileInput, HundredMillionEmptyLines) {
    TempFile file(std::string(100'000'000, '\n'));
    FilterRequest request{file.path(), {}, EncodingChoice::AutoDetect};
    CountingSink none;
    request.criteria.contains = {u"x", false};
    EXPECT_EQ(RunFilter(request, none), 100'000'000);
    EXPECT_EQ(none.kept, 0);
    LineStore all;  // every line kept: one offset each, no text
    request.criteria.contains = {};
    EXPECT_EQ(RunFilter(request, all), 100'000'000);
    EXPECT_EQ(all.Count(), 100'000'000u);
    EXPECT_EQ(all.LineBytes(99'999'999), "");
}

TEST(HostileInput, FileTruncatedOrGrownWhileRead) {
    // The run reads what is there when it gets there; it neither fails nor runs on.
    const std::string lines = [] {
        std::string text;
        for (int i = 0; i < 200'000; ++i) text += "line " + std::to_string(i) + "\n";
        return text;
    }();
    TempFile file(lines);
    FilterRequest request{file.path(), {}, EncodingChoice::Utf8};
    // On one thread the reader is exactly where the sink is; reading ahead, it may have
    // read the whole file already, so only "no failure, no more than the file" holds.
    FilterRunOptions oneThread;
    oneThread.readAhead = false;
    CountingSink truncating;
    truncating.onAppend = [&] { ::truncate(file.path().c_str(), 100); };
    const std::int64_t read = RunFilter(request, truncating, oneThread);
    EXPECT_GE(read, 1);
    EXPECT_LT(read, 200'000);
    file.Write(lines);
    CountingSink truncatingAhead;
    truncatingAhead.onAppend = truncating.onAppend;
    const std::int64_t readAhead = RunFilter(request, truncatingAhead);
    EXPECT_GE(readAhead, 1);
    EXPECT_LE(readAhead, 200'000);

    file.Write(lines);
    CountingSink growing;
    bool grown = false;
    growing.onAppend = [&] {
        if (grown) return;
        grown = true;
        const int fd = ::open(file.path().c_str(), O_WRONLY | O_APPEND);
        ASSERT_EQ(::write(fd, "extra\n", 6), 6);
        ::close(fd);
    };
    EXPECT_EQ(RunFilter(request, growing, oneThread), 200'001);
}

TEST(HostileInput, PipesAreReadOnceAndDevicesRefused) {
    const std::string fifo = testing::TempDir() + "/pelmark-test-fifo";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Nobody writes: an empty input rather than a wait.
    CountingSink empty;
    EXPECT_EQ(RunFilter({fifo, {}, EncodingChoice::AutoDetect}, empty), 0);
    // A writer that has written and gone: every byte reaches the run, the mark included.
    // (The test holds a read end of its own so that the pipe keeps the bytes meanwhile.)
    const int holder = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    const std::string text =
        "\xEF\xBB\xBF"
        "caf\xC3\xA9\nb\n";
    ASSERT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(writer);
    LineStore store;
    EXPECT_EQ(RunFilter({fifo, {}, EncodingChoice::AutoDetect}, store), 2);
    ::close(holder);
    ASSERT_EQ(store.Count(), 2u);
    EXPECT_EQ(store.Line(0), u"caf\u00E9");
    ::unlink(fifo.c_str());

    CountingSink device;
    EXPECT_EQ(FailureText({"/dev/zero", {}, EncodingChoice::AutoDetect}, device),
              u"Cannot open file \"/dev/zero\". Not a regular file");
}

TEST(HostileInput, BinaryDataAndNulBytes) {
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 37) & 0xFF);
    TempFile file(binary);
    // ANSI takes every byte; lines end only at CR and LF.
    LineStore store;
    const std::int64_t read = RunFilter({file.path(), {}, EncodingChoice::Ansi}, store);
    std::int64_t breaks = 0;
    for (std::size_t i = 0; i < binary.size(); ++i) {
        if (binary[i] == '\n') ++breaks;
        if (binary[i] == '\r' && !(i + 1 < binary.size() && binary[i + 1] == '\n')) ++breaks;
    }
    EXPECT_EQ(read, breaks + 1);
    // UTF-8 rejects it with the usual message.
    CountingSink sink;
    EXPECT_EQ(FailureText({file.path(), {}, EncodingChoice::Utf8}, sink),
              u"No mapping for the Unicode character exists in the target multi-byte code page");
    // NUL characters stay inside their line in every path.
    TempFile nuls(std::string("a\0b\nc\0", 6));
    LineStore kept;
    FilterRequest request{nuls.path(), {}, EncodingChoice::AutoDetect};
    request.criteria.contains = {std::u16string(1, u'\0'), true};
    EXPECT_EQ(RunFilter(request, kept), 2);
    ASSERT_EQ(kept.Count(), 2u);
    EXPECT_EQ(kept.Line(0), std::u16string(u"a\0b", 3));
}

TEST(HostileInput, PathsWithNewlinesAndQuotes) {
    const std::string path = testing::TempDir() + "/pelmark \"quoted\"\nname's.log";
    CountingSink sink;
    EXPECT_EQ(FailureText({path, {}, EncodingChoice::AutoDetect}, sink),
              u"Cannot open file \"" + std::u16string(path.begin(), path.end()) +
                  u"\". No such file or directory");
    std::ofstream(path) << "x\n";
    LineStore store;
    EXPECT_EQ(RunFilter({path, {}, EncodingChoice::AutoDetect}, store), 1);
    ::unlink(path.c_str());
}

}  // namespace
}  // namespace pelmark
