// UTF-8 files filtered as bytes must give exactly what the plain UTF-16 path gives: the
// same lines, the same count, the same failure, for random files and random criteria.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "filter/filter_run.h"
#include "filter/line_sink.h"
#include "platform/ansi_code_page.h"
#include "platform/failure.h"
#include "support/temp_file.h"

namespace pelmark {
namespace {

using testing::TempFile;

struct RunResult {
    std::vector<std::u16string> lines;
    std::int64_t read = -1;
    std::u16string failure;
    bool operator==(const RunResult&) const = default;
};

struct CollectingSink : LineSink {
    std::vector<std::u16string> lines;
    void Begin() override { lines.clear(); }
    void Append(std::u16string_view line) override { lines.emplace_back(line); }
};

RunResult RunWith(const FilterRequest& request, bool asBytes, std::size_t readSize) {
    LineReaderOptions options;
    options.utf8AsBytes = asBytes;
    options.readSize = readSize;
    options.ansiCodePage = kUtf8CodePage;  // ANSI as a UTF-8 locale has it
    CollectingSink sink;
    RunResult result;
    try {
        result.read = RunFilter(request, sink, options);
    } catch (const Failure& failure) {
        result.failure = failure.Message();
    }
    result.lines = sink.lines;
    return result;
}

TEST(FastPath, SameResultsAsThePlainPath) {
    std::mt19937 random(424242);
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
        u"\uFFFD"};
    const std::vector<std::u16string> patterns = {
        u"a", u"ab", u"^a", u"b$", u"ERROR.*refused", u"error", u"k", u"s", u"\u00E9", u"a+b",
        u"ab?", u"ab*", u"a{2}", u"x|a", u"(", u"^$", u"\\d", u"A.B", u"z{700}", u"\\C", u"a\\Cb",
        u"(?i)\u00E9", u"[^a]", u"\\w+\u00E9", u".", u"^.{3}$", u"\\x{1F600}", u"\\p{Lu}",
        // Constructs that match nothing, so that a quantifier after them reaches back.
        u"ab\\E*", u"ab(?#c)*", u"ab(?#c)?", u"ab\\E{0,3}", u"ab\\Q\\E?", u"ab(?i)b?",
        u"ab(?C1)", u"\uFFFD", u"a\uFFFD"};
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
        for (std::size_t readSize : {4096u, 4099u, 1u << 20}) {
            ASSERT_EQ(RunWith(request, true, readSize), plain)
                << "round " << round << " read size " << readSize;
        }
    }
}

}  // namespace
}  // namespace pelmark

namespace pelmark {
namespace {

TEST(FastPath, PatternsWhoseMeaningDependsOnTheCodeUnit) {
    // \C is one code unit: é is one unit in UTF-16 but two bytes in UTF-8.
    TempFile file("a\xC3\xA9" "b\n\xC3\xA9\n");
    for (const char16_t* pattern : {u"a\\Cb", u"^\\C$", u"^\\C\\C$"}) {
        FilterRequest request{file.path(), {}, EncodingChoice::Utf8};
        request.criteria.regex = {pattern, true};
        EXPECT_EQ(RunWith(request, true, 1 << 20), RunWith(request, false, 1 << 20))
            << std::string(pattern, pattern + std::char_traits<char16_t>::length(pattern));
    }
}

}  // namespace
}  // namespace pelmark
