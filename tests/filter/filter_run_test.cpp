// Whole runs: what reaches the sink, the count of lines read, and the failures.
#include "filter/run/filter_run.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "filter/matching/regex_criterion.h"
#include "filter/results/line_store.h"
#include "filter/results/result_writer.h"
#include "platform/ansi_code_page.h"
#include "platform/failure.h"
#include "platform/utf.h"
#include "support/temp_file.h"

namespace pelmark {
namespace {

using testing::TempFile;

struct RecordingSink : LineSink {
    std::vector<std::string> events;
    std::vector<std::u16string> lines;
    void Begin() override { events.push_back("begin"); }
    bool Append(std::int64_t, std::u16string_view line) override {
        lines.emplace_back(line);
        return true;
    }
    void Finish() override { events.push_back("finish"); }
    void Abandon() noexcept override { events.push_back("abandon"); }
};

std::u16string FailureOf(const FilterRequest& request, RecordingSink& sink,
                         const FilterRunOptions& options = {}) {
    try {
        RunFilter(request, sink, options);
    } catch (const Failure& failure) {
        return failure.Message();
    }
    return u"(no failure)";
}

TEST(FilterRun, KeepsPassingLinesInOrderAndCountsEveryLine) {
    TempFile file("alpha\nBeta\ngamma\r\nbeta end");
    FilterRequest request{file.path(), {}, EncodingChoice::AutoDetect};
    request.criteria.contains = {u"BETA", false};
    RecordingSink sink;
    EXPECT_EQ(RunFilter(request, sink), 4);
    EXPECT_EQ(sink.lines, (std::vector<std::u16string>{u"Beta", u"beta end"}));
    EXPECT_EQ(sink.events, (std::vector<std::string>{"begin", "finish"}));
}

TEST(FilterRun, EmptyFileReadsNoLines) {
    TempFile file("");
    RecordingSink sink;
    EXPECT_EQ(RunFilter({file.path(), {}, EncodingChoice::AutoDetect}, sink), 0);
    EXPECT_TRUE(sink.lines.empty());
}

TEST(FilterRun, OpenFailuresLeaveThePreviousResult) {
    RecordingSink sink;
    const std::string missing = testing::TempDir() + "/pelmark-no-such-file.txt";
    EXPECT_EQ(FailureOf({missing, {}, EncodingChoice::Utf8}, sink),
              u"Cannot open file \"" + std::u16string(missing.begin(), missing.end()) +
                  u"\". No such file or directory");
    EXPECT_EQ(FailureOf({"", {}, EncodingChoice::AutoDetect}, sink),
              u"Cannot open file \"\". No such file or directory");
    EXPECT_EQ(FailureOf({"/tmp/", {}, EncodingChoice::Ansi}, sink),
              u"Cannot open file \"/tmp/\". Is a directory");
    EXPECT_TRUE(sink.events.empty()) << "the sink was cleared by a run that never opened";
}

TEST(FilterRun, RelativePathsAreShownInFull) {
    RecordingSink sink;
    const std::u16string message =
        FailureOf({"./sub/../missing.txt", {}, EncodingChoice::Utf8}, sink);
    EXPECT_EQ(message.find(u"Cannot open file \"/"), 0u)
        << std::string(message.begin(), message.end());
    EXPECT_NE(message.find(u"/missing.txt\". No such file"), std::u16string::npos);
    EXPECT_EQ(message.find(u".."), std::u16string::npos);
}

TEST(FilterRun, PathsAreOpenedAsTheMessageShowsThem) {
    // "nodir/../name" names the file beside nodir, whether nodir exists or not, for the
    // detection, the run and the save alike.
    TempFile file("x\ny\n");
    const std::string folder = file.path().substr(0, file.path().rfind('/'));
    const std::string name = file.path().substr(folder.size() + 1);
    const std::string dotted = folder + "/pelmark-no-such-folder/../" + name;
    for (const EncodingChoice encoding :
         {EncodingChoice::AutoDetect, EncodingChoice::Utf8, EncodingChoice::Ansi}) {
        RecordingSink sink;
        EXPECT_EQ(FailureOf({dotted, {}, encoding}, sink), u"(no failure)");
        EXPECT_EQ(sink.lines, (std::vector<std::u16string>{u"x", u"y"}));
    }
    LineStore store;
    RunFilter({dotted, {}, EncodingChoice::AutoDetect}, store);
    const std::string saved = folder + "/pelmark-saved-" + std::to_string(::getpid()) + ".txt";
    SaveLinesAsUtf8(folder + "/pelmark-no-such-folder/../" + saved.substr(folder.size() + 1),
                    store);
    EXPECT_EQ(testing::ReadAll(saved), "\xEF\xBB\xBFx\r\ny");
    ::unlink(saved.c_str());
}

TEST(FilterRun, ReadErrorsNameThePathAndTheReason) {
    // A regular file whose reads fail: readable only by root, and then EINVAL.
    const std::string path = "/proc/self/clear_refs";
    if (::access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "needs root";
    RecordingSink sink;
    EXPECT_EQ(FailureOf({path, {}, EncodingChoice::Utf8}, sink),
              u"Stream read error on \"/proc/self/clear_refs\". Invalid argument");
}

TEST(FilterRun, DecodingFailureKeepsLinesOfEarlierBlocks) {
    TempFile file(std::string(5000, 'a') + "\nok\n\xFF");
    RecordingSink sink;
    EXPECT_EQ(FailureOf({file.path(), {}, EncodingChoice::Utf8}, sink),
              u"No mapping for the Unicode character exists in the target multi-byte code page");
    EXPECT_TRUE(sink.lines.empty());  // the first line ends in the failing block
    EXPECT_EQ(sink.events, (std::vector<std::string>{"begin", "abandon"}));
}

TEST(FilterRun, SinkFailuresEndTheRunWithoutFinishing) {
    // A sink that fails on its second line, or when finishing: the failure reaches the
    // caller, a failing Append is followed by Abandon alone, a failing Finish by nothing.
    struct FailingSink : RecordingSink {
        bool failAppend = false, failFinish = false;
        bool Append(std::int64_t number, std::u16string_view line) override {
            if (failAppend && !lines.empty()) throw Failure(u"sink full");
            return RecordingSink::Append(number, line);
        }
        void Finish() override {
            RecordingSink::Finish();
            if (failFinish) throw Failure(u"cannot finish");
        }
    };
    TempFile file("a1\nb\na2\na3\n");
    FilterRequest request{file.path(), {}, EncodingChoice::AutoDetect};
    request.criteria.startsWith = {u"a", true};
    for (bool bytes : {true, false}) {
        FilterRunOptions options;
        options.utf8AsBytes = bytes;
        FailingSink append;
        append.failAppend = true;
        EXPECT_THROW(RunFilter(request, append, options), Failure);
        EXPECT_EQ(append.events, (std::vector<std::string>{"begin", "abandon"}));
        EXPECT_EQ(append.lines, std::vector<std::u16string>{u"a1"});
        FailingSink finish;
        finish.failFinish = true;
        EXPECT_THROW(RunFilter(request, finish, options), Failure);
        EXPECT_EQ(finish.events, (std::vector<std::string>{"begin", "finish"}));
    }
}

TEST(FilterRun, SinkLearnsEachLineNumber) {
    struct NumberSink : LineSink {
        std::vector<std::int64_t> numbers;
        bool Append(std::int64_t number, std::u16string_view) override {
            numbers.push_back(number);
            return true;
        }
    };
    // Lines 2, 5 and 6 hold an x; the byte path skips the others without looking at them.
    // ANSI in the UTF-8 code page takes a path of its own for pieces with ill-formed bytes.
    TempFile file("a\nxa\r\n\n\rx\nx");
    TempFile illFormed("a\nx\xFF\r\n\n\rx\nx");
    const struct {
        const TempFile& file;
        EncodingChoice encoding;
    } cases[] = {{file, EncodingChoice::Utf8}, {illFormed, EncodingChoice::Ansi}};
    for (const auto& c : cases) {
        for (bool bytes : {true, false}) {
            FilterRunOptions options;
            options.utf8AsBytes = bytes;
            options.reader.ansiCodePage = kUtf8CodePage;
            FilterRequest request{c.file.path(), {}, c.encoding};
            request.criteria.contains = {u"x", true};
            NumberSink sink;
            EXPECT_EQ(RunFilter(request, sink, options), 6);
            EXPECT_EQ(sink.numbers, (std::vector<std::int64_t>{2, 5, 6}))
                << bytes << " " << static_cast<int>(c.encoding);
        }
    }
}

TEST(FilterRun, PatternErrorOnlyWhenReached) {
    TempFile file("one\ntwo\n");
    FilterRequest request{file.path(), {}, EncodingChoice::AutoDetect};
    request.criteria.startsWith = {u"zzz", false};
    request.criteria.regex = {u"(", true};
    RecordingSink sink;
    EXPECT_EQ(RunFilter(request, sink), 2);
    request.criteria.startsWith = {};
    EXPECT_EQ(FailureOf(request, sink),
              u"Error in regular expression at offset 1: missing closing parenthesis");
}

TEST(FilterRun, LineStoreHoldsTheLinesExactly) {
    const std::u16string lone(1, char16_t(0xDC00));
    std::string bytes("\xFF\xFE", 2);
    for (char16_t c : u"caf\u00E9\n" + lone + u"x\n\U0001F600")
        bytes += std::string{char(c & 0xFF), char(c >> 8)};
    TempFile file(bytes);
    LineStore store;
    EXPECT_EQ(RunFilter({file.path(), {}, EncodingChoice::AutoDetect}, store), 3);
    ASSERT_EQ(store.Count(), 3u);
    EXPECT_EQ(store.Line(0), u"caf\u00E9");
    EXPECT_EQ(store.Line(1), lone + u"x");
    EXPECT_EQ(store.Line(2), u"\U0001F600");
    EXPECT_EQ(store.LineLength(2), 2u);
}

TEST(FilterRun, RegexThatPcreGivesUpOnEndsTheRunNamingTheLine) {
    // 1,001 short lines that match, then one that PCRE cannot answer for: a failure that
    // names the line, never "no match", and the lines kept before it stay.
    const struct {
        const char16_t* pattern;
        std::string line;
        const char16_t* message;
    } kCases[] = {
        {u"(a+)+$", std::string(40, 'a') + "!",
         u"The regular expression needs too many steps on line 1,002"},
        // Without the JIT, the interpreter runs out of its heap.
        {u"(*NO_JIT)^(a|b)*$", std::string(1'000'000, 'a'),
         u"The regular expression nests too deeply on line 1,002"},
        {u"^(?(?C9)(?=a)(a|b)*$)", std::string(1'000'000, 'a'),
         u"The regular expression nests too deeply on line 1,002"},
        {u"(a|b)*c|^aa$", std::string(3'000'000, 'a'),
         u"The regular expression nests too deeply on line 1,002"},
    };
    std::string head;
    for (int i = 0; i < 1001; ++i) head += "aa\n";
    for (const auto& c : kCases) {
        TempFile file(head + c.line + "\naa\n");
        for (const EncodingChoice encoding : {EncodingChoice::Utf8, EncodingChoice::Utf16Le}) {
            // UTF-16 LE without a mark: the same lines in the plain path.
            if (encoding == EncodingChoice::Utf16Le) {
                std::string wide;
                for (char ch : head + c.line + "\naa\n") wide += std::string{ch, '\0'};
                file.Write(wide);
            }
            FilterRequest request{file.path(), {}, encoding};
            request.criteria.regex = {c.pattern, true};
            // UTF-8 is also matched in small chunks: the line falls far from the first.
            FilterRunOptions smallChunks;
            smallChunks.chunkSize = 100;
            smallChunks.matchThreads = 2;
            for (const FilterRunOptions& options : {FilterRunOptions{}, smallChunks}) {
                RecordingSink sink;
                EXPECT_EQ(FailureOf(request, sink, options), c.message) << Utf16ToUtf8(c.pattern);
                EXPECT_EQ(sink.lines.size(), 1001u) << Utf16ToUtf8(c.pattern);
            }
        }
    }
}

TEST(RegexCriterion, LinesBeyondTwoGigaUnitsAreSearchedInFull) {
    // A line of 2^31 code units, all zero: mapped, never written, so it costs no memory.
    // Its last unit lies beyond what an int counts.
    const std::size_t units = std::size_t{1} << 31;
    void* pages =
        ::mmap(nullptr, units * 2, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    const std::u16string_view line(static_cast<const char16_t*>(pages), units);
    RegexCriterion absent(u"x", true);
    EXPECT_FALSE(absent.Matches(line));
    RegexCriterion atTheEnd(u"\\x{0}$", true);
    EXPECT_EQ(atTheEnd.FindMatch(line, units - 1), std::make_pair(units - 1, units));
    ::munmap(pages, units * 2);
}

}  // namespace
}  // namespace pelmark
