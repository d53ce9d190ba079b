// The line geometry of both unit widths against plain loops.
#include "filter/text/line_breaks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace pelmark {
namespace {

template <typename Unit>
std::basic_string<Unit> Widen(const std::string& text) {
    return std::basic_string<Unit>(text.begin(), text.end());
}

// Every range of random texts whose breaks sit at every distance from the ends of the wide
// loops' blocks: the first and last break, the count, the line count and the skip of a
// break agree with plain loops.
template <typename Unit>
void CheckAgainstPlainLoops() {
    std::mt19937 random(11);
    for (int round = 0; round < 80; ++round) {
        // Few breaks, or many with CR LF pairs across every block boundary.
        std::string narrow(1 + random() % 150, 'x');
        const std::size_t breaks = random() % (round % 2 ? 4 : 40);
        for (std::size_t k = 0; k < breaks; ++k) {
            const std::size_t at = random() % narrow.size();
            const int kind = random() % 3;
            narrow[at] = kind == 0 ? '\n' : '\r';
            if (kind == 2 && at + 1 < narrow.size()) narrow[at + 1] = '\n';
        }
        const std::basic_string<Unit> text = Widen<Unit>(narrow);
        auto isBreak = [](Unit c) { return c == Unit('\n') || c == Unit('\r'); };
        for (std::size_t from = 0; from <= text.size(); ++from) {
            for (std::size_t to = from; to <= text.size(); ++to) {
                const Unit* b = text.data() + from;
                const Unit* e = text.data() + to;
                const Unit* first = b;
                while (first < e && !isBreak(*first)) ++first;
                const Unit* afterLast = e;
                while (afterLast > b && !isBreak(afterLast[-1])) --afterLast;
                std::uint64_t count = 0;
                for (const Unit* q = b; q < e; ++q)
                    count += *q == Unit('\n') ||
                             (*q == Unit('\r') && !(q + 1 < e && q[1] == Unit('\n')));
                const Unit* skipped =
                    first == e                                                          ? e
                    : first[0] == Unit('\r') && first + 1 < e && first[1] == Unit('\n') ? first + 2
                                                                                        : first + 1;
                ASSERT_EQ(FindLineBreak(b, e), first) << narrow << " " << from << ".." << to;
                ASSERT_EQ(AfterLastLineBreak(b, e), afterLast)
                    << narrow << " " << from << ".." << to;
                ASSERT_EQ(CountLineBreaks(b, e), count) << narrow << " " << from << ".." << to;
                ASSERT_EQ(CountLines(b, e),
                          static_cast<std::int64_t>(count) + (afterLast < e ? 1 : 0))
                    << narrow << " " << from << ".." << to;
                ASSERT_EQ(SkipLineBreak(first, e), skipped) << narrow << " " << from << ".." << to;
            }
        }
    }
}

TEST(LineBreaks, BytesAsPlainLoopsFindThem) { CheckAgainstPlainLoops<char>(); }

TEST(LineBreaks, Utf16UnitsAsPlainLoopsFindThem) { CheckAgainstPlainLoops<char16_t>(); }

TEST(LineBreaks, ScannerAndDropLinesFollowTheBreaks) {
    // Long enough for several of the scanner's 64-byte blocks.
    std::string text;
    for (int i = 0; i < 40; ++i) text += std::string(i % 7, 'a') + (i % 3 ? "\n" : "\r\n");
    const char* end = text.data() + text.size();
    LineBreakScanner scanner(text.data(), end);
    for (const char* p = text.data(); p < end; p = SkipLineBreak(scanner.Next(p), end))
        ASSERT_EQ(scanner.Next(p), FindLineBreak(p, end));
    EXPECT_EQ(DropLines(text, 3), std::string_view(text).substr(text.find("aaa")));
    EXPECT_EQ(DropLines(text, 40), "");
    EXPECT_EQ(DropLines("a\rb", 1), "b");
}

}  // namespace
}  // namespace pelmark
