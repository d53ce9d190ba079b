// A run whose memory runs out, in any of its threads and at any point, ends: with its
// failure, or (when what failed could be done without) with the full result. It never
// hangs with the workers waiting for work while they are joined, and never ends the
// process. The program's operator new is replaced here so that one allocation, chosen at
// random, fails, or every one from it on, as when the memory is gone for good.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "filter/results/line_sink.h"
#include "filter/run/filter_run.h"
#include "support/temp_file.h"

namespace {

// Allocations that may still succeed while armed; the one that finds it 0 fails, and so do
// all after it when `failFromThereOn`.
std::atomic<bool> gArmed{false};
std::atomic<long> gLeft{0};
std::atomic<bool> gFailFromThereOn{false};
std::atomic<long> gMade{0};

bool AllocationFails() {
    if (!gArmed.load(std::memory_order_relaxed)) return false;
    gMade.fetch_add(1, std::memory_order_relaxed);
    const long left = gLeft.fetch_sub(1, std::memory_order_relaxed);
    return left == 0 || (left < 0 && gFailFromThereOn.load(std::memory_order_relaxed));
}

}  // namespace

void* operator new(std::size_t size) {
    if (AllocationFails()) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The replacement's own pair: what operator new above returns comes from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace pelmark {
namespace {

using testing::TempFile;

struct CountingSink : LineSink {
    std::vector<std::int64_t> numbers;
    void Begin() override { numbers.clear(); }
    bool Append(std::int64_t number, std::u16string_view) override {
        numbers.push_back(number);
        return true;
    }
    bool AppendUtf8(std::int64_t number, std::string_view) override {
        numbers.push_back(number);
        return true;
    }
};

struct Outcome {
    bool failed = false;
    std::int64_t read = 0;
    std::size_t kept = 0;
};

Outcome RunArmed(const FilterRequest& request, const FilterRunOptions& options) {
    CountingSink sink;
    Outcome outcome;
    try {
        outcome.read = RunFilter(request, sink, options);
    } catch (...) {
        outcome.failed = true;
    }
    gArmed = false;
    outcome.kept = sink.numbers.size();
    return outcome;
}

struct RunPath {
    const char* name;
    bool utf16 = false;
    bool mapped = false;
    unsigned threads = 4;
};

TEST(AllocationFailure, EveryRoundOfARunThatRunsOutOfMemoryEnds) {
    std::string text;
    for (int i = 0; i < 40000; ++i)
        text += (i % 7 == 0 ? "keep " : "drop ") + std::to_string(i) + '\n';
    std::string utf16 = "\xFF\xFE";
    for (const char c : text) utf16 += std::string{c, '\0'};
    const TempFile utf8File(text), utf16File(utf16);
    const RunPath paths[] = {{.name = "UTF-8 by copies"},
                             {.name = "UTF-8 mapped", .mapped = true},
                             {.name = "UTF-8 on one worker", .threads = 1},
                             {.name = "UTF-16 read ahead", .utf16 = true}};
    std::mt19937 random(2027);
    for (const RunPath& path : paths) {
        SCOPED_TRACE(path.name);
        FilterRequest request;
        request.path = path.utf16 ? utf16File.path() : utf8File.path();
        request.criteria.contains.text = u"keep";
        request.encoding = EncodingChoice::AutoDetect;
        FilterRunOptions options;
        options.chunkSize = 16 * 1024;  // many chunks in flight
        options.matchThreads = path.threads;
        options.mapFile = path.mapped;
        // How many allocations a whole run makes.
        gMade = 0;
        gLeft = 1L << 40;
        gArmed = true;
        const Outcome whole = RunArmed(request, options);
        ASSERT_FALSE(whole.failed);
        const long made = gMade;
        for (int round = 0; round < 400; ++round) {
            gLeft = static_cast<long>(random() % (made + 1));
            gFailFromThereOn = round % 2 == 1;
            gArmed = true;
            const Outcome outcome = RunArmed(request, options);
            if (!outcome.failed) {
                EXPECT_EQ(outcome.read, whole.read) << "round " << round;
                EXPECT_EQ(outcome.kept, whole.kept) << "round " << round;
            }
        }
    }
}

}  // namespace
}  // namespace pelmark
