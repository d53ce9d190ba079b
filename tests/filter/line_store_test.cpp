// The line store past its memory limit: the same lines from its temporary file, no file
// left in the folder, and the system's message when the file cannot be made; and lines
// taken over from another store.
#include "filter/results/line_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "filter/results/result_writer.h"
#include "platform/failure.h"
#include "support/temp_file.h"

namespace pelmark {
namespace {

struct CacheHome {
    std::string dir = testing::TempDir() + "/pelmark-store-test-" + std::to_string(::getpid());
    explicit CacheHome(const std::string& path = {}) {
        std::filesystem::remove_all(dir);
        ::setenv("XDG_CACHE_HOME", path.empty() ? (dir + "/cache").c_str() : path.c_str(), 1);
    }
    ~CacheHome() { std::filesystem::remove_all(dir); }
};

TEST(LineStore, SpilledLinesReadBackExactlyAndSaveAsBefore) {
    CacheHome cache;
    std::mt19937 random(99);
    std::vector<std::string> lines;
    // Empty lines, short ones, and lines longer than an arena of either kind.
    for (int i = 0; i < 3000; ++i) {
        const std::size_t size = i % 1000 == 7 ? (65u << 20) + random() % 9 : random() % 40;
        lines.emplace_back(size, static_cast<char>('a' + i % 26));
    }
    lines.emplace_back("caf\xC3\xA9 \xED\xA0\xBD");  // WTF-8: a lone surrogate
    LineStore spilled(1 << 16), inMemory;
    spilled.Begin();
    for (const auto& line : lines) {
        spilled.AppendWtf8(line);
        inMemory.AppendWtf8(line);
    }
    ASSERT_EQ(spilled.Count(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(spilled.LineBytes(i), lines[i]) << i;
    EXPECT_EQ(spilled.TextBytes(), inMemory.TextBytes());
    EXPECT_EQ(spilled.Line(lines.size() - 1), inMemory.Line(lines.size() - 1));
    EXPECT_TRUE(spilled.FileBacked());
    EXPECT_FALSE(inMemory.FileBacked());
    // The temporary file has no name in the folder (which is /var/tmp when TMPDIR is a
    // memory file system).
    if (std::filesystem::exists(cache.dir + "/cache")) {
        EXPECT_TRUE(std::filesystem::is_empty(cache.dir + "/cache"));
    }

    testing::TempFile a, b;
    SaveLinesAsUtf8(a.path(), spilled);
    SaveLinesAsUtf8(b.path(), inMemory);
    EXPECT_TRUE(std::filesystem::file_size(a.path()) == std::filesystem::file_size(b.path()));
    std::ifstream fa(a.path(), std::ios::binary), fb(b.path(), std::ios::binary);
    EXPECT_TRUE(
        std::equal(std::istreambuf_iterator<char>(fa), {}, std::istreambuf_iterator<char>(fb)));

    // A new run starts in memory again; moving keeps the lines.
    spilled.Begin();
    EXPECT_FALSE(spilled.FileBacked());
    EXPECT_EQ(spilled.Count(), 0u);
    LineStore moved = std::move(inMemory);
    EXPECT_EQ(moved.Count(), lines.size());
    EXPECT_EQ(inMemory.Count(), 0u);
}

// The resident memory of this process, in KiB.
[[maybe_unused]] long ResidentKib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:" && status >> value) return value;
        status.ignore(1 << 10, '\n');
    }
    return -1;
}

TEST(LineStore, ALineLongerThanAFileArenaIsNotHeldASecondTime) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers hold memory of their own beside every byte touched";
#else
    // The line that was read stays where it was read; the store's copy goes to its file.
    CacheHome cache;
    const std::string line(std::size_t{200} << 20, 'x');
    LineStore store(1 << 16);
    store.AppendWtf8("short");  // the store has its file now
    const long before = ResidentKib();
    store.AppendWtf8(line);
    EXPECT_LT(ResidentKib() - before, 100 * 1024);
    ASSERT_TRUE(store.FileBacked());
    EXPECT_TRUE(store.LineBytes(1) == line);
#endif
}

TEST(LineStore, TakingAnotherStoresLinesKeepsEveryLineInOrder) {
    // Batches as a run hands them over: a few lines, or many megabytes (whose chunks change
    // hands), empty lines where a chunk ends, and lines longer than a chunk. The stores
    // taking them stay in memory, or spill into their file; so may the batches.
    CacheHome cache;
    struct Limits {
        std::uint64_t taker, batch;
    };
    for (const Limits limits :
         {Limits{LineStore::kDefaultMemoryLimit, LineStore::kDefaultMemoryLimit},
          Limits{20 << 20, LineStore::kDefaultMemoryLimit},
          Limits{LineStore::kDefaultMemoryLimit, 1 << 16}}) {
        std::mt19937 random(7);
        std::vector<std::string> expected;
        // Their numbers in the file: small steps, a step past 32 bits, and a batch's own
        // count starting again from 1.
        std::vector<std::int64_t> numbers;
        std::int64_t number = 0;
        LineStore taker(limits.taker);
        taker.Begin();
        for (int round = 0; round < 12; ++round) {
            LineStore batch(limits.batch);
            const std::size_t bytes =
                round % 3 == 0 ? 100 : (round % 3 == 1 ? 5u << 20 : 19u << 20);
            for (std::size_t held = 0; held < bytes;) {
                const std::uint32_t pick = random() % 1000;
                const std::size_t size = pick == 0 ? (9u << 20) : (pick < 50 ? 0 : random() % 3000);
                std::string line(size, static_cast<char>('a' + random() % 26));
                if (!line.empty()) line.back() = static_cast<char>('0' + round % 10);
                number += pick == 1 ? (std::int64_t{5} << 32) : 1 + pick % 3;
                batch.AppendWtf8(number, line);
                numbers.push_back(number);
                expected.push_back(std::move(line));
                held += size + 1;
            }
            taker.TakeLinesOf(batch);
            EXPECT_EQ(batch.Count(), 0u);
            EXPECT_EQ(batch.TextBytes(), 0u);
            // The batch is used again, as the run's sink uses it.
            batch.AppendWtf8("again");
            taker.TakeLinesOf(batch);
            expected.emplace_back("again");
            numbers.push_back(1);
        }
        ASSERT_EQ(taker.Count(), expected.size());
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(taker.LineBytes(i), expected[i]) << i << " of limits " << limits.taker;
            ASSERT_EQ(taker.Number(i), numbers[i]) << i << " of limits " << limits.taker;
            total += expected[i].size();
        }
        EXPECT_EQ(taker.TextBytes(), total);
        EXPECT_EQ(taker.LargestNumber(), number);
        EXPECT_EQ(taker.FileBacked(), total > limits.taker);
        // Lines appended after a taking go on in the same order.
        taker.AppendWtf8("last");
        EXPECT_EQ(taker.LineBytes(taker.Count() - 1), "last");
        EXPECT_EQ(taker.LineBytes(taker.Count() - 2), "again");
        EXPECT_EQ(taker.Number(taker.Count() - 1), 2);
    }
}

TEST(LineStore, FolderThatCannotBeMadeEndsWithTheSystemsMessage) {
    testing::TempFile notAFolder("x");
    CacheHome cache(notAFolder.path() + "/cache");
    LineStore store(17 << 20);  // the first text arena and index pieces fit in memory
    store.Begin();
    try {
        for (int i = 0; i < 200000; ++i) store.AppendWtf8(std::string(100, 'a'));
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.Message(),
                  u"Cannot create file \"" +
                      std::u16string(notAFolder.path().begin(), notAFolder.path().end()) +
                      u"/cache\". Not a directory");
    }
    // Lines appended before the failure stay readable.
    ASSERT_GT(store.Count(), 0u);
    EXPECT_EQ(store.LineBytes(store.Count() - 1), std::string(100, 'a'));
}

}  // namespace
}  // namespace pelmark
