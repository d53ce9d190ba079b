// UTF-8 and UTF-16 files filtered in whole pieces, on one thread, reading ahead on a
// second or matched in chunks on several, into a sink or a line store that spills to its
// file, must give exactly what the plain line-by-line path gives: the same lines, the same
// count, the same failure, for random files, random criteria, read and chunk sizes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "filter/results/line_sink.h"
#include "filter/results/line_store.h"
#include "filter/run/filter_run.h"
#include "platform/ansi_code_page.h"
#include "platform/failure.h"
#include "support/temp_file.h"

namespace pelmark {
namespace {

using testing::TempFile;

struct RunResult {
    std::vector<std::u16string> lines;
    std::vector<std::int64_t> numbers;  ///< not kept by the line store
    std::int64_t read = -1;
    std::u16string failure;
    bool operator==(const RunResult&) const = default;
};

struct CollectingSink : LineSink {
    std::vector<std::u16string> lines;
    std::vector<std::int64_t> numbers;
    void Begin() override {
        lines.clear();
        numbers.clear();
    }
    bool Append(std::int64_t number, std::u16string_view line) override {
        lines.emplace_back(line);
        numbers.push_back(number);
        return true;
    }
};

struct Path {
    const char* name = "line by line";
    bool asBytes = true;
    std::size_t readSize = 1 << 20;
    bool readAhead = true;
    bool store = false;               ///< into a line store that moves to its file after 2 KiB
    std::size_t chunkSize = 1 << 20;  ///< UTF-8 matched on several threads
    unsigned threads = 2;
    bool mapped = true;             ///< those threads read the file in place
    std::size_t keptLines = 16384;  ///< what a chunk holds before it passes its lines on
};

RunResult RunWith(const FilterRequest& request, const Path& path) {
    FilterRunOptions options;
    options.utf8AsBytes = path.asBytes;
    options.reader.readSize = path.readSize;
    options.readAhead = path.readAhead;
    options.chunkSize = path.chunkSize;
    options.matchThreads = path.threads;
    options.mapFile = path.mapped;
    options.chunkKeptLines = path.keptLines;
    options.reader.ansiCodePage = kUtf8CodePage;  // ANSI as a UTF-8 locale has it
    CollectingSink collected;
    LineStore store(2048);
    LineSink& sink = path.store ? static_cast<LineSink&>(store) : collected;
    RunResult result;
    try {
        result.read = RunFilter(request, sink, options);
    } catch (const Failure& failure) {
        result.failure = failure.Message();
    }
    result.lines = collected.lines;
    result.numbers = collected.numbers;
    for (std::size_t i = 0; path.store && i < store.Count(); ++i)
        result.lines.push_back(store.Line(i));
    return result;
}

// What `path` must give where the plain path gave `plain`.
RunResult Expected(RunResult plain, const Path& path) {
    if (path.store) plain.numbers.clear();
    return plain;
}

RunResult RunWith(const FilterRequest& request, bool asBytes, std::size_t readSize) {
    return RunWith(request, Path{.asBytes = asBytes, .readSize = readSize, .readAhead = false});
}

// Every fast path: whole pieces on one thread and read ahead, small and odd read sizes,
// chunks far smaller and larger than a logical block on one to three threads, reading the
// file mapped or by copies, into a plain sink and into a line store that spills to its file.
const std::vector<Path> kFastPaths = {
    {.name = "pieces on one thread", .readSize = 4096, .readAhead = false},
    {.name = "one match thread, odd reads", .readSize = 4099, .threads = 1},
    {.name = "5-byte chunks on three threads", .chunkSize = 5, .threads = 3},
    {.name = "97-byte chunks on two threads", .chunkSize = 97},
    {.name = "chunks that pass their lines on every other line", .chunkSize = 9000, .keptLines = 2},
    {.name = "chunks that pass their lines on every other line, by copies",
     .chunkSize = 6000,
     .threads = 3,
     .mapped = false,
     .keptLines = 2},
    {.name = "chunks past a block, into a store",
     .readSize = 4096,
     .store = true,
     .chunkSize = 4099},
    {.name = "one thread, into a store", .readAhead = false, .store = true},
    {.name = "5-byte chunks on three threads, by copies",
     .chunkSize = 5,
     .threads = 3,
     .mapped = false},
    {.name = "chunks past a block, into a store, by copies",
     .readSize = 4096,
     .store = true,
     .chunkSize = 4099,
     .mapped = false}};

// Keeps the store's temporary files in a folder of the test's own.
struct CacheFolder {
    CacheFolder() {
        ::setenv("XDG_CACHE_HOME", (testing::TempDir() + "/pelmark-cache-test").c_str(), 1);
    }
};

Criterion RandomCriterion(std::mt19937& random, const std::vector<std::u16string>& from) {
    Criterion c;
    if (random() % 3 == 0) c.text = from[random() % from.size()];
    c.caseSensitive = random() % 2;
    return c;
}

TEST(FastPath, SameResultsAsThePlainPath) {
    std::mt19937 random(424242);
    CacheFolder cache;
    // clang-format off
    // The last three pieces are ill-formed UTF-8, used only for ANSI.
    const std::vector<std::string> pieces = {
        "a", "b", "A", "B", "k", "S", " ", "-", "\n", "\r", "\r\n", "\t", "\x01", "x",
        "\xC3\xA9", "\xC3\x89", "\xE2\x84\xAA", "\xC5\xBF", "\xF0\x9F\x98\x80", "\xE2\x80\xA8",
        "ERROR", "error", "refused", "TimeOut", "2026-12-0", "ab", "ba", std::string(700, 'z'),
        "\xE2\x82", "\x80", "\xC0"};
    const std::vector<std::u16string> texts = {
        u"a", u"A", u"ab", u"B", u"Ab", u"\u00E9", u"\u00C9", u"k", u"s", u" ", u"-", u"\x01",
        u"\U0001F600", u"\xD83D", u"error", u"ERROR", u"2026-12-0", u"a\u0001", u"b ", u"z",
        u"\uFFFD",
        // Texts with a line break, which no line holds: hits lie between the lines.
        u"\nb", u"\n", u"a\r", u"\r\n"};
    const std::vector<std::u16string> patterns = {
        u"a", u"ab", u"^a", u"b$", u"ERROR.*refused", u"error", u"k", u"s", u"\u00E9", u"a+b",
        u"ab?", u"ab*", u"a{2}", u"x|a", u"(", u"^$", u"\\d", u"A.B", u"z{700}", u"\\C", u"a\\Cb",
        u"(?i)\u00E9", u"[^a]", u"\\w+\u00E9", u".", u"^.{3}$", u"\\x{1F600}", u"\\p{Lu}",
        // Constructs that match nothing, so that a quantifier after them reaches back.
        u"ab\\E*", u"ab(?#c)*", u"ab(?#c)?", u"ab\\E{0,3}", u"ab\\Q\\E?", u"ab(?i)b?",
        u"ab(?C1)", u"\uFFFD", u"a\uFFFD",
        // Several required texts: the longest one finds the lines, the others are checked.
        u"b.*ERROR\\s*refused", u"a\\.?b.k", u"s.\u00E9+z{3}",
        // Sets of texts from alternations and groups, in the order a sample of lines gives.
        u"ERROR|refused", u"(k|s)b", u"(ab|ba).*(error|z)", u"[ab]?(a|b) (ERROR|TimeOut)",
        u"(?:error|TimeOut)|a-"};
    // clang-format on
    auto criterion = [&](const std::vector<std::u16string>& from) {
        Criterion c;
        if (random() % 3 == 0) c.text = from[random() % from.size()];
        c.caseSensitive = random() % 2;
        return c;
    };
    for (int round = 0; round < 400; ++round) {
        // ANSI in a UTF-8 locale: UTF-8 with each ill-formed subsequence as U+FFFD.
        const bool ansi = round % 2 == 1;
        const std::size_t usable = ansi ? pieces.size() : pieces.size() - 3;
        std::string bytes = round % 7 == 0 ? "\xEF\xBB\xBF" : "";
        const std::size_t target = random() % 9000;
        while (bytes.size() < target) bytes += pieces[random() % usable];
        if (round % 5 == 0) bytes.insert(bytes.begin() + random() % (bytes.size() + 1), '\xFF');
        TempFile file(bytes);
        FilterRequest request{file.path(), {}, ansi ? EncodingChoice::Ansi : EncodingChoice::Utf8};
        request.criteria.startsWith = criterion(texts);
        request.criteria.endsWith = criterion(texts);
        request.criteria.contains = criterion(texts);
        request.criteria.lacks = criterion(texts);
        request.criteria.regex = criterion(patterns);
        const RunResult plain = RunWith(request, false, 1 << 20);
        for (const Path& path : kFastPaths) {
            ASSERT_EQ(RunWith(request, path), Expected(plain, path))
                << "round " << round << ", " << path.name;
        }
    }
}

// UTF-16 files searched in whole pieces against the line-by-line path: lone surrogates,
// both byte orders, marks, odd lengths.
TEST(FastPath, Utf16SameResultsAsThePlainPath) {
    std::mt19937 random(161616);
    CacheFolder cache;
    const std::vector<std::u16string> pieces = {u"a",       u"b",
                                                u"A",       u"B",
                                                u"k",       u"S",
                                                u" ",       u"\n",
                                                u"\r",      u"\r\n",
                                                u"\t",      u"\x01",
                                                u"\u00E9",  u"\u00C9",
                                                u"\u212A",  u"\U0001F600",
                                                u"\xD83D",  u"\xDE00",
                                                u"\u2028",  u"\u0A0D",
                                                u"\u0D0A",  u"ERROR",
                                                u"refused", u"TimeOut",
                                                u"ab",      std::u16string(700, u'z')};
    const std::vector<std::u16string> texts = {
        u"a", u"A", u"ab", u"B", u"\u00E9", u"k", u" ", u"\xD83D", u"error", u"z", u"\u0A0D",
        // Texts with a line break, which no line holds: hits lie between the lines.
        u"\nb", u"\n", u"a\r", u"\r\n"};
    const std::vector<std::u16string> patterns = {u"a",     u"ab", u"^a", u"b$",  u"ERROR.*refused",
                                                  u"error", u"(",  u"^$", u"\\C", u"z{700}"};
    for (int round = 0; round < 200; ++round) {
        std::u16string text;
        const std::size_t target = random() % 6000;
        while (text.size() < target) text += pieces[random() % pieces.size()];
        const int order = round % 3;  // LE with mark, BE with mark, LE chosen without mark
        std::string bytes = order == 0 ? "\xFF\xFE" : order == 1 ? "\xFE\xFF" : "";
        for (char16_t unit : text) {
            const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
            bytes += order == 1 ? std::string{high, low} : std::string{low, high};
        }
        if (round % 4 == 0) bytes += 'x';  // an odd last byte
        TempFile file(bytes);
        FilterRequest request{
            file.path(), {}, order == 2 ? EncodingChoice::Utf16Le : EncodingChoice::AutoDetect};
        request.criteria.startsWith = RandomCriterion(random, texts);
        request.criteria.contains = RandomCriterion(random, texts);
        request.criteria.lacks = RandomCriterion(random, texts);
        request.criteria.regex = RandomCriterion(random, patterns);
        const RunResult plain = RunWith(request, false, 1 << 20);
        for (const Path& path : kFastPaths) {
            ASSERT_EQ(RunWith(request, path), Expected(plain, path))
                << "round " << round << ", " << path.name;
        }
    }
}

}  // namespace
}  // namespace pelmark

namespace pelmark {
namespace {

// Cuts the file short when the first line comes out, as a writer that truncates the file
// during a run does.
// Many chunks, so that most are read after the first line comes out: what the file
// becomes meanwhile reaches them.
FilterRunOptions SmallChunksOnTwoThreads(bool mapped) {
    FilterRunOptions options;
    options.chunkSize = 64 << 10;
    options.matchThreads = 2;
    options.mapFile = mapped;
    return options;
}

struct TruncatingSink : CollectingSink {
    std::string path;
    off_t to = 0;
    bool cut = false;
    bool Append(std::int64_t number, std::u16string_view line) override {
        if (!cut) {
            EXPECT_EQ(::truncate(path.c_str(), to), 0);
        }
        cut = true;
        return CollectingSink::Append(number, line);
    }
};

TEST(FastPath, AFileCutShortDuringTheRunGivesTheLinesItStillHas) {
    // The chunks at work when the first line comes out all lie before the cut. The chunks
    // after it meet pages the file no longer has, or, when the cut falls in the file's
    // last page, zeros that stand for the bytes it lost.
    struct Cut {
        std::size_t size, to;
    };
    for (const Cut cut : {Cut{8 << 20, 1 << 20}, Cut{(1 << 20) + 3000, (1 << 20) + 1000}}) {
        std::string bytes;
        for (int i = 0; bytes.size() < cut.size; ++i)
            bytes += "line " + std::to_string(1000000 + i) + "\n";
        bytes.resize(cut.size);
        TempFile shorter(bytes.substr(0, cut.to));
        FilterRequest request{shorter.path(), {}, EncodingChoice::Utf8};
        request.criteria.contains = {u"line", true};
        const RunResult expected = RunWith(request, false, 1 << 20);
        for (const bool mapped : {true, false}) {
            TempFile file(bytes);
            request.path = file.path();
            const FilterRunOptions options = SmallChunksOnTwoThreads(mapped);
            TruncatingSink sink;
            sink.path = file.path();
            sink.to = static_cast<off_t>(cut.to);
            EXPECT_EQ(RunFilter(request, sink, options), expected.read)
                << "cut to " << cut.to << " mapped " << mapped;
            EXPECT_EQ(sink.lines, expected.lines) << "cut to " << cut.to << " mapped " << mapped;
        }
    }
}

// Appends to the file when the first line comes out, as a logger writing on meanwhile.
struct AppendingSink : CollectingSink {
    std::string path;
    bool grown = false;
    bool Append(std::int64_t number, std::u16string_view line) override {
        if (!grown) {
            std::FILE* f = std::fopen(path.c_str(), "ab");
            const std::string more(1 << 20, '\n');  // a line break ends the last line
            EXPECT_EQ(std::fwrite(more.data(), 1, more.size(), f), more.size());
            std::fclose(f);
        }
        grown = true;
        return CollectingSink::Append(number, line);
    }
};

TEST(FastPath, AFileThatGrowsDuringTheRunGivesTheLinesItHadAtTheStart) {
    // The chunks past those at work when the first line comes out are read afterwards:
    // they must stop where the file ended when the run began, the last line cut there.
    std::string bytes;
    for (int i = 0; bytes.size() < (4 << 20); ++i)
        bytes += "line " + std::to_string(1000000 + i) + "\n";
    bytes += "last, no break";
    TempFile original(bytes);
    FilterRequest request{original.path(), {}, EncodingChoice::Utf8};  // keeps all
    const RunResult expected = RunWith(request, false, 1 << 20);
    for (const bool mapped : {true, false}) {
        TempFile file(bytes);
        request.path = file.path();
        const FilterRunOptions options = SmallChunksOnTwoThreads(mapped);
        AppendingSink sink;
        sink.path = file.path();
        EXPECT_EQ(RunFilter(request, sink, options), expected.read) << "mapped " << mapped;
        EXPECT_EQ(sink.lines, expected.lines) << "mapped " << mapped;
    }
}

TEST(FastPath, AFileCutShortAtAnyMomentGivesOnlyItsOwnLines) {
    // Cut while the workers are at work: a chunk may lose its bytes halfway through. Where
    // the run ends depends on the moment; what it gives must still be the file's lines,
    // whole, in order, the last one perhaps cut.
    std::string bytes;
    std::vector<std::string> lines;
    while (bytes.size() < (8 << 20)) {
        lines.push_back("line " + std::to_string(1000000 + lines.size()));
        bytes += lines.back() + "\n";
    }
    std::mt19937 random(777);
    for (int round = 0; round < 24; ++round) {
        TempFile file(bytes);
        const FilterRequest request{file.path(), {}, EncodingChoice::Utf8};  // keeps all
        FilterRunOptions options;
        options.chunkSize = (512 << 10) + 4099 * round;
        options.matchThreads = 2;
        options.mapFile = round % 4 != 0;
        const off_t to = static_cast<off_t>(random() % bytes.size());
        const auto wait = std::chrono::microseconds(random() % 3000);
        std::thread cutter([&] {
            std::this_thread::sleep_for(wait);
            ::truncate(file.path().c_str(), to);
        });
        CollectingSink sink;
        const std::int64_t read = RunFilter(request, sink, options);
        cutter.join();
        ASSERT_EQ(sink.lines.size(), static_cast<std::size_t>(read)) << "round " << round;
        for (std::size_t i = 0; i < sink.lines.size(); ++i) {
            const std::u16string whole(lines[i].begin(), lines[i].end());
            ASSERT_EQ(sink.numbers[i], static_cast<std::int64_t>(i) + 1);
            if (i + 1 < sink.lines.size())
                ASSERT_EQ(sink.lines[i], whole) << "round " << round << " line " << i + 1;
            else
                ASSERT_EQ(whole.substr(0, sink.lines[i].size()), sink.lines[i])
                    << "round " << round << " last line " << i + 1;
        }
    }
}

TEST(FastPath, PatternsWhoseMeaningDependsOnTheCodeUnit) {
    // \C is one code unit: é is one unit in UTF-16 but two bytes in UTF-8.
    TempFile file(
        "a\xC3\xA9"
        "b\n\xC3\xA9\n");
    for (const char16_t* pattern : {u"a\\Cb", u"^\\C$", u"^\\C\\C$"}) {
        FilterRequest request{file.path(), {}, EncodingChoice::Utf8};
        request.criteria.regex = {pattern, true};
        EXPECT_EQ(RunWith(request, true, 1 << 20), RunWith(request, false, 1 << 20))
            << std::string(pattern, pattern + std::char_traits<char16_t>::length(pattern));
    }
}

TEST(FastPath, LoneSurrogatesMeetThePatternAsReplacementCharacters) {
    // A lone surrogate in a UTF-16 line is searched as U+FFFD, so a pattern's U+FFFD must
    // not send a search for its text ahead of the pattern, which would skip the line.
    TempFile file(
        std::string("\xFF\xFE"
                    "a\x00\x00\xD8\n\x00"
                    "b\x00\n\x00",
                    12));
    FilterRequest request{file.path(), {}, EncodingChoice::Utf16Le};
    request.criteria.regex = {u"a\uFFFD", true};
    const RunResult plain = RunWith(request, false, 1 << 20);
    const std::vector<std::u16string> expected = {{u'a', char16_t(0xD800)}};
    EXPECT_EQ(plain.lines, expected);
    for (const Path& path : kFastPaths)
        EXPECT_EQ(RunWith(request, path), Expected(plain, path)) << path.name;
}

}  // namespace
}  // namespace pelmark
