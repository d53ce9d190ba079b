// The needle searches over UTF-8 bytes and UTF-16 units: every answer equals a plain
// search, also on the periodic texts that push the search onto its two-way path.
#include "filter/text/byte_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "filter/matching/any_of_search.h"
#include "filter/results/line_sink.h"
#include "filter/run/filter_run.h"
#include "filter/text/line_breaks.h"
#include "support/temp_file.h"

namespace pelmark {
namespace {

template <typename Unit>
Unit Lower(Unit c) {
    return c >= Unit('A') && c <= Unit('Z') ? Unit(c + 32) : c;
}

// The first occurrence by trying every position, or npos.
template <typename Unit>
std::size_t PlainFind(const std::basic_string<Unit>& text, const std::basic_string<Unit>& needle,
                      bool fold) {
    for (std::size_t at = 0; at + needle.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < needle.size() &&
               (fold ? Lower(text[at + i]) == Lower(needle[i]) : text[at + i] == needle[i]))
            ++i;
        if (i == needle.size()) return at;
    }
    return std::basic_string<Unit>::npos;
}

template <typename Unit>
void CompareWithPlainSearch(std::uint32_t seed) {
    std::mt19937 random(seed);
    // Small alphabets make periodic needles and many near-misses; 0x161 | 0x20 is not
    // a letter, 0xC1 tests the high byte.
    const std::basic_string<Unit> alphabet = {Unit('a'),  Unit('b'),
                                              Unit('A'),  Unit('B'),
                                              Unit(0xC1), Unit(sizeof(Unit) > 1 ? 0x141 : 0x41)};
    for (int round = 0; round < 3000; ++round) {
        const std::size_t letters = 2 + random() % (alphabet.size() - 1);
        auto pick = [&] { return alphabet[random() % letters]; };
        std::basic_string<Unit> needle, text;
        const std::size_t needleSize = 1 + random() % (round % 10 == 0 ? 300 : 12);
        for (std::size_t i = 0; i < needleSize; ++i) needle += pick();
        // Texts built from repeats of a piece of the needle plus noise.
        const std::size_t textSize = random() % 3000;
        const auto piece = needle.substr(0, 1 + random() % needle.size());
        while (text.size() < textSize) {
            if (random() % 4 == 0)
                text += pick();
            else
                text += piece;
        }
        if (round % 4 == 1) {
            // One occurrence at most, anywhere, in text without near-misses: the first hit
            // may then sit among the last few starts, which the scans take apart.
            text.assign(random() % (round % 8 == 1 ? 100 : 3000), Unit('z'));
            if (random() % 4) text.insert(random() % (text.size() + 1), needle);
        } else if (random() % 3 == 0) {
            text.insert(random() % (text.size() + 1), needle);
        }
        const bool fold = random() % 2;
        const UnitSearcher<Unit> searcher(needle, fold);
        const Unit* hit = searcher.Find(text.data(), text.data() + text.size());
        const std::size_t expected = PlainFind(text, needle, fold);
        ASSERT_EQ(hit ? static_cast<std::size_t>(hit - text.data()) : std::basic_string<Unit>::npos,
                  expected)
            << "round " << round << " needle size " << needle.size() << " fold " << fold;
    }
}

TEST(ByteSearch, SameAnswersAsAPlainSearch) {
    CompareWithPlainSearch<char>(7);
    CompareWithPlainSearch<char16_t>(8);
}

// Several needles at once: the leftmost start of any of them, also where a longer needle
// starts before a shorter one's hit and ends after it, also when the calls move on through
// the same text as a scan of a piece does.
template <typename Unit>
void CompareAnyOfWithPlainSearches(std::uint32_t seed) {
    std::mt19937 random(seed);
    const std::basic_string<Unit> alphabet = {Unit('a'), Unit('b'),  Unit('A'),
                                              Unit('c'), Unit('\n'), Unit(0xC1)};
    for (int round = 0; round < 2000; ++round) {
        auto pick = [&] { return alphabet[random() % alphabet.size()]; };
        std::vector<std::basic_string<Unit>> needles(1 + random() % 8);
        for (auto& needle : needles)
            for (std::size_t i = 1 + random() % (round % 10 == 0 ? 90 : 6); i > 0; --i)
                needle += pick();
        std::basic_string<Unit> text;
        for (std::size_t size = random() % 600; text.size() < size;)
            text += random() % 5 ? std::basic_string<Unit>(1, pick())
                                 : needles[random() % needles.size()];
        const bool fold = random() % 2;
        std::vector<UnitSearcher<Unit>> searchers;
        for (const auto& needle : needles) searchers.emplace_back(needle, fold);
        const AnyOfSearcher<Unit> any(std::move(searchers));
        any.NewText();
        const Unit* const end = text.data() + text.size();
        for (std::size_t from = 0; from <= text.size(); from += 1 + random() % 40) {
            std::size_t expected = std::basic_string<Unit>::npos;
            for (const auto& needle : needles) {
                const std::size_t at = PlainFind(text.substr(from), needle, fold);
                if (at != std::basic_string<Unit>::npos) expected = std::min(expected, from + at);
            }
            const Unit* hit = any.Find(text.data() + from, end);
            ASSERT_EQ(
                hit ? static_cast<std::size_t>(hit - text.data()) : std::basic_string<Unit>::npos,
                expected)
                << "round " << round << " from " << from << " needles " << needles.size();
            ASSERT_EQ(any.Occurs({text.data() + from, text.size() - from}),
                      expected != std::basic_string<Unit>::npos);
        }
    }
}

TEST(AnyOfSearch, SameAnswersAsPlainSearches) {
    CompareAnyOfWithPlainSearches<char>(21);
    CompareAnyOfWithPlainSearches<char16_t>(22);
}

// The search that counts line breaks on the way: the same hit as Find and the breaks before
// it as CountLineBreaks gives them, on texts long enough to fill the scan's byte counters
// many times over, with LF only (the counting scan's case) or with CRs and CR LF pairs.
TEST(ByteSearch, CountingSearchGivesTheBreaksBeforeTheHitAndWhetherAllIsAscii) {
    std::mt19937 random(12);
    const std::string letters = "abAB";
    for (int round = 0; round < 1500; ++round) {
        const bool withCr = round % 3 == 0;
        std::string needle;
        const std::size_t needleSize = 1 + random() % (round % 7 == 0 ? 90 : 8);
        for (std::size_t i = 0; i < needleSize; ++i) needle += letters[random() % 4];
        std::string text;
        const std::size_t textSize = random() % (round % 5 == 0 ? 30000 : 2000);
        const auto piece = needle.substr(0, 1 + random() % needle.size());
        while (text.size() < textSize) {
            switch (random() % 8) {
                case 0:
                    text += '\n';
                    break;
                case 1:
                    text += withCr ? "\r\n" : "\n";
                    break;
                case 2:
                    text += withCr ? '\r' : 'x';
                    break;
                case 3:
                    text += letters[random() % 4];
                    break;
                default:
                    text += piece;
            }
        }
        if (random() % 3 == 0) text.insert(random() % (text.size() + 1), needle);
        // A byte that is not ASCII, anywhere, in a quarter of the texts.
        if (round % 4 == 1) text.insert(random() % (text.size() + 1), 1, '\xC3');
        const bool fold = random() % 2;
        const ByteSearcher searcher(needle, fold);
        // From every start near the text's beginning, so that the scan's blocks fall at
        // every offset from the breaks.
        for (std::size_t from = 0; from < std::min<std::size_t>(text.size() + 1, 40); ++from) {
            const char* begin = text.data() + from;
            const char* end = text.data() + text.size();
            const char* hit = searcher.Find(begin, end);
            std::uint64_t breaks = 12345;
            bool sawNonAscii = round % 2 == 0;
            ASSERT_EQ(searcher.FindCountingBreaks(begin, end, breaks, &sawNonAscii), hit)
                << "round " << round << " from " << from;
            ASSERT_EQ(breaks, CountLineBreaks(begin, hit ? hit : end))
                << "round " << round << " from " << from << " needle " << needle;
            // It may err towards "not ASCII", but never for a text that is all ASCII.
            if (!IsAscii(begin, hit ? hit : end) || IsAscii(begin, end)) {
                ASSERT_EQ(sawNonAscii, !IsAscii(begin, hit ? hit : end))
                    << "round " << round << " from " << from;
            }
        }
    }
}

struct CountingSink : LineSink {
    std::size_t kept = 0;
    bool Append(std::int64_t, std::u16string_view) override { return ++kept; }
    bool AppendUtf8(std::int64_t, std::string_view) override { return ++kept; }
};

// One line of 8 MB "abab...aa" and a needle of 50,000 characters "abab...": the result,
// not the time, is checked here; bench/run.py shows the time.
TEST(ByteSearch, LongPeriodicNeedleOnAnAdversarialLine) {
    std::string line;
    line.reserve(8 << 20);
    while (line.size() < (8u << 20) - 2) line += "ab";
    line += "aa";
    std::u16string needle;
    while (needle.size() < 50000) needle += u"ab";
    std::u16string absent = needle + u"b";              // "...abb" never occurs
    std::u16string present = needle.substr(1) + u"aa";  // "...baa" ends the line
    std::string utf16(1, '\xFF');
    utf16 += '\xFE';
    for (char c : line) utf16 += {c, '\0'};
    for (const auto& [bytes, encoding] :
         {std::pair{line, EncodingChoice::Utf8}, std::pair{utf16, EncodingChoice::AutoDetect}}) {
        testing::TempFile file(bytes);
        for (const auto& [text, keptAsContains] :
             {std::pair{needle, 1u}, std::pair{absent, 0u}, std::pair{present, 1u}}) {
            for (bool caseSensitive : {true, false}) {
                FilterRequest request{file.path(), {}, encoding};
                request.criteria.contains = {text, caseSensitive};
                CountingSink contains;
                EXPECT_EQ(RunFilter(request, contains), 1);
                EXPECT_EQ(contains.kept, keptAsContains);
                request.criteria.contains = {};
                request.criteria.lacks = {text, caseSensitive};
                CountingSink lacks;
                RunFilter(request, lacks);
                EXPECT_EQ(lacks.kept, 1 - keptAsContains);
            }
        }
    }
}

}  // namespace
}  // namespace pelmark
