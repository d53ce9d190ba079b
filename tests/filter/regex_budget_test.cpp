// The line's step budget against PCRE2's own whole-line search: where that search answers
// within its default limits, both paths give its answer; the budget ends only searches that
// run away, and the pattern's own limits are honoured.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "filter/matching/regex_criterion.h"
#include "platform/failure.h"
#include "platform/stop_flag.h"
#include "platform/utf.h"

namespace pelmark {
namespace {

/// "1", "0", or the failure's message.
template <typename Search>
std::u16string AnswerOf(Search search) {
    try {
        return search() ? u"1" : u"0";
    } catch (const Failure& failure) {
        return failure.Message();
    }
}

/// PCRE2's plain search of the whole line: \G keeps it in one call without attempts or
/// budget, and the never-matching branch hides the pattern's required units.
std::u16string Plain(const std::u16string& pattern) { return u"(?:" + pattern + u")|\\G(*F)"; }

std::u16string Repeat(std::u16string_view unit, int times) {
    std::u16string text;
    for (int i = 0; i < times; ++i) text += unit;
    return text;
}

std::u16string Words(int count) {
    static const char16_t* const kWords[] = {u"alpha", u"beta", u"gamma", u"delta", u"epsilon"};
    std::u16string text;
    for (int i = 0; i < count; ++i) text += std::u16string(kWords[i % 5]) + u" ";
    return text;
}

TEST(RegexBudget, LinesPcreAnswersGetItsAnswerOnBothPaths) {
    // Lines that the last budget gave up on, with the answers of PCRE2's own search.
    const struct {
        const char16_t* pattern;
        bool caseSensitive;
        std::u16string line;
        const char16_t* answer;
    } cases[] = {
        {u"(?:\\w+\\s)*\\d", true, Words(1600), u"0"},
        {u"(?:[a-z]+ )*[0-9]", true, Words(1600), u"0"},
        {u"(a|b)*\u00E9", false, Repeat(u"b", 3000), u"0"},
        {u"^(?:a|aa)*$", true, Repeat(u"a", 29) + u"b", u"0"},
        {u"a.*\u00E9\u00E9", true, Repeat(u"a", 10000), u"0"},
        {u"(a|aa)*(b|c)", true, Repeat(u"a", 30) + u"_b", u"1"},
        {u"(a|aa)*(b|c)", true, Repeat(u"a", 24) + u"_b", u"1"},
        {u"(a|x).*b.*c.*d", true, u"d" + Repeat(u"abc", 2000), u"0"},
        {u"(a|x).*b.*c.*d", true, Repeat(u"abc", 100000), u"0"},
        {u"ERROR.*refused", true, Repeat(u"ERROR x ", 2000) + u"refused", u"1"},
    };
    for (const auto& c : cases) {
        RegexCriterion regex(c.pattern, c.caseSensitive);
        const std::string name = Utf16ToUtf8(c.pattern);
        EXPECT_EQ(Utf16ToUtf8(AnswerOf([&] { return regex.Matches(c.line); })),
                  Utf16ToUtf8(c.answer))
            << name;
        EXPECT_EQ(Utf16ToUtf8(AnswerOf([&] { return regex.MatchesUtf8(Utf16ToUtf8(c.line)); })),
                  Utf16ToUtf8(c.answer))
            << name;
    }
}

TEST(RegexBudget, ThePatternsOwnLimitsAreHonoured) {
    const std::u16string steps = u"The regular expression needs too many steps";
    const struct {
        const char16_t* pattern;
        std::u16string line;
        std::u16string answer;
    } cases[] = {
        {u"(*LIMIT_MATCH=1)a", u"a", steps},
        {u"(*LIMIT_MATCH=1000)(a|aa)*(b|c)", Repeat(u"a", 24) + u"_b", steps},
        {u"(*LIMIT_MATCH=100000000)(a+)+$", Repeat(u"a", 40) + u"!", steps},  // only lowers
        {u"(*LIMIT_RECURSION=1)(a)+", u"aaa", steps},
        {u"(*LIMIT_DEPTH=1)(a)+", u"aaa", steps},
        {u"(*LIMIT_HEAP=1)(a)+", Repeat(u"a", 3000), steps},
        {u"(*LIMIT_MATCH=1000)a", u"a", u"1"},
        {u"(*NO_JIT)(a|aa)*(b|c)", Repeat(u"a", 20) + u"_b", u"1"},
    };
    for (const auto& c : cases) {
        RegexCriterion regex(c.pattern, true);
        const std::string name = Utf16ToUtf8(c.pattern);
        EXPECT_EQ(Utf16ToUtf8(AnswerOf([&] { return regex.Matches(c.line); })),
                  Utf16ToUtf8(c.answer))
            << name;
        EXPECT_EQ(Utf16ToUtf8(AnswerOf([&] { return regex.MatchesUtf8(Utf16ToUtf8(c.line)); })),
                  Utf16ToUtf8(c.answer))
            << name;
    }
}

TEST(RegexBudget, ErrorsWithoutATextOfTheirOwnGetPcresText) {
    RegexCriterion regex(u"((?2))((?1))", true);
    const std::u16string answer = AnswerOf([&] { return regex.Matches(u"abc"); });
    EXPECT_EQ(answer.rfind(u"The regular expression failed: ", 0), 0u) << Utf16ToUtf8(answer);
    EXPECT_EQ(answer.find(u"error -"), std::u16string::npos) << Utf16ToUtf8(answer);
    EXPECT_EQ(AnswerOf([&] { return regex.MatchesUtf8("abc"); }), answer);
}

/// The plain search's answer, or nothing when it takes longer than two seconds.
std::u16string PlainWithin2Seconds(RegexCriterion& plain, const std::u16string& line) {
    StopFlag stop{false};
    plain.WatchStop(&stop);
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!done.wait_for(lock, std::chrono::seconds(2), [&] { return finished; })) stop = true;
    });
    std::u16string answer;
    try {
        answer = AnswerOf([&] { return plain.Matches(line); });
    } catch (const Stopped&) {
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    done.notify_one();
    watchdog.join();
    return answer;
}

TEST(RegexBudget, LongLinesAnswerAsThePlainSearchWhereItAnswers) {
    // Random patterns of backtracking pieces on lines of 1 to 100 KB. Where PCRE's plain
    // search of the whole line answers within its limits (and in reasonable time), both
    // paths give that answer; both paths always agree with each other.
    std::mt19937 random(3737);
    const std::vector<std::u16string> pieces = {
        u"(a|ab)*", u"\\w+",         u"\\s",    u".*",    u"[a-c]+", u"(?:x|y)", u"\\d",
        u"b",       u"c$",           u"^",      u"(?=a)", u"(a+)+",  u"\u00E9",  u"(?i)",
        u"a{2,5}",  u"(?:\\w+\\s)*", u"[^z]*?", u"\\b"};
    const std::vector<std::u16string> parts = {
        u"ab", u"abc ", u"a", u"b", u" ", u"x1", u"\u00E9", u"alpha ", u"\u00C9t\u00E9 "};
    int compared = 0;
    for (int round = 0; round < 80; ++round) {
        std::u16string pattern;
        for (int i = random() % 4 + 2; i > 0; --i) pattern += pieces[random() % pieces.size()];
        const bool caseSensitive = random() % 2;
        RegexCriterion regex(pattern, caseSensitive);
        RegexCriterion plain(u"(?C1)" + Plain(pattern), caseSensitive);
        if (!regex.TryCompile() || !plain.TryCompile()) continue;
        static const std::size_t kSizes[] = {1000, 3000, 10000, 30000, 100000};
        const std::size_t size = kSizes[random() % 5];
        std::u16string line;
        while (line.size() < size) line += parts[random() % parts.size()];
        const std::u16string wide = AnswerOf([&] { return regex.Matches(line); });
        const std::u16string narrow =
            AnswerOf([&] { return regex.MatchesUtf8(Utf16ToUtf8(line)); });
        ASSERT_EQ(Utf16ToUtf8(narrow), Utf16ToUtf8(wide)) << Utf16ToUtf8(pattern) << " " << size;
        const std::u16string expected = PlainWithin2Seconds(plain, line);
        if (expected != u"0" && expected != u"1") continue;  // PCRE gave up or took too long
        ++compared;
        EXPECT_EQ(Utf16ToUtf8(wide), Utf16ToUtf8(expected))
            << Utf16ToUtf8(pattern) << " case " << caseSensitive << " on " << size << " units";
    }
    EXPECT_GT(compared, 20);  // the comparison did take place
}

}  // namespace
}  // namespace pelmark
