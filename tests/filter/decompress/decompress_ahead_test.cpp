// Decompressing ahead on a thread of its own: the same text as the reader alone, in the
// same order, with the fault in its place, a bounded number of blocks ahead, and an early
// end that does not wait for the rest.
#include "filter/run/decompress_ahead.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "compressed_fixtures.h"
#include "platform/failure.h"
#include "platform/file_access.h"
#include "platform/stop_flag.h"

namespace pelmark {
namespace {

using testing::Compress;

class StringSource final : public ByteSource {
public:
    explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
    std::size_t Read(char* buffer, std::size_t capacity) override {
        if (failAt_ && at_ >= *failAt_) throw Failure(u"Stream read error. Input/output error");
        const std::size_t count = std::min(capacity, bytes_.size() - at_);
        std::copy_n(bytes_.data() + at_, count, buffer);
        at_ += count;
        taken_ = at_;
        return count;
    }
    std::optional<std::size_t> failAt_;
    std::atomic<std::size_t> taken_{0};

private:
    std::string bytes_;
    std::size_t at_ = 0;
};

// Several blocks of log lines, more than the blocks in flight hold.
std::string LogText(std::size_t size) {
    std::mt19937 random(3);
    std::string text;
    while (text.size() < size) text += "host app: value " + std::to_string(random()) + "\n";
    return text;
}

struct Outcome {
    std::string text;
    std::string failure;
};

Outcome TakeAll(DecompressAhead& ahead, std::size_t readSize) {
    Outcome outcome;
    std::vector<char> buffer(readSize);
    try {
        if (readSize == 0) {
            for (std::string_view block = ahead.Next(); !block.empty(); block = ahead.Next()) {
                outcome.text += block;
            }
        } else {
            while (const std::size_t got = ahead.Read(buffer.data(), buffer.size())) {
                outcome.text.append(buffer.data(), got);
            }
        }
    } catch (const Failure& failure) {
        outcome.failure = failure.what();
    }
    return outcome;
}

TEST(DecompressAhead, GivesTheWholeTextInOrder) {
    const std::string text = LogText(9 << 20);
    for (const CompressionFormat format :
         {CompressionFormat::kGzip, CompressionFormat::kZstd, CompressionFormat::kNone}) {
        for (const std::size_t readSize : {std::size_t{0}, std::size_t{4099}}) {
            StringSource source(Compress(format, text));
            DecompressAhead ahead(source);
            EXPECT_EQ(ahead.Format(), format);
            const Outcome outcome = TakeAll(ahead, readSize);
            EXPECT_EQ(outcome.failure, "");
            EXPECT_TRUE(outcome.text == text) << outcome.text.size();
        }
    }
}

TEST(DecompressAhead, FaultComesAfterTheTextBeforeIt) {
    const std::string text = LogText(5 << 20);
    std::string compressed = Compress(CompressionFormat::kZstd, text);
    compressed.resize(compressed.size() - 10);
    StringSource source(compressed);
    DecompressAhead ahead(source);
    const Outcome outcome = TakeAll(ahead, 0);
    EXPECT_EQ(outcome.failure, "Compressed data ends unexpectedly (zstd)");
    EXPECT_GT(outcome.text.size(), 4u << 20);
    EXPECT_EQ(text.compare(0, outcome.text.size(), outcome.text), 0);
    EXPECT_THROW(ahead.Next(), Failure);  // and again, for a caller that asks again
}

TEST(DecompressAhead, SourceFailureComesInItsPlace) {
    const std::string text = LogText(3 << 20);
    StringSource source(text);
    source.failAt_ = 2 << 20;
    DecompressAhead ahead(source);
    const Outcome outcome = TakeAll(ahead, 0);
    EXPECT_EQ(outcome.failure, "Stream read error. Input/output error");
    EXPECT_EQ(outcome.text, text.substr(0, outcome.text.size()));
    EXPECT_GE(outcome.text.size(), std::size_t{1} << 20);
}

TEST(DecompressAhead, DecodesABoundedWayAheadAndStopsEarly) {
    StringSource source(LogText(64 << 20));
    {
        DecompressAhead ahead(source);
        EXPECT_FALSE(ahead.Next().empty());
        // The bound holds at any moment; the pause only gives the thread time to break it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_LE(source.taken_.load(),
                  (DecompressAhead::kBlocks + 1) * DecompressAhead::kBlockSize);
    }  // leaves without taking the rest, and does not wait for it
    EXPECT_LT(source.taken_.load(), std::size_t{16} << 20);
}

// Stop in the window: a pipe that goes silent after some bytes holds the decoding thread
// in a read, which gives up once the stop flag is set, so leaving does not hang.
TEST(DecompressAhead, StopEndsAReadThatWaitsOnAPipe) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string start = Compress(CompressionFormat::kGzip, LogText(1 << 20)).substr(0, 5000);
    ASSERT_EQ(::write(ends[1], start.data(), start.size()), static_cast<ssize_t>(start.size()));
    StopFlag stop{false};
    {
        InputFile input(ends[0], "pipe");
        input.WatchStop(&stop);
        InputFileSource source(input);
        DecompressAhead ahead(source);
        EXPECT_EQ(ahead.Format(), CompressionFormat::kGzip);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop = true;
    }  // joins the decoding thread, which the stop freed from its read
    ::close(ends[0]);
    ::close(ends[1]);
}

}  // namespace
}  // namespace pelmark
