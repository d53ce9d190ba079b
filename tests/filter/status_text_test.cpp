// The status texts with the separators of the user's locale.
#include "filter/text/status_text.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace pelmark {
namespace {

class StatusText : public ::testing::Test {
protected:
    void SetLocale(const char* name) { ::setenv("LC_ALL", name, 1); }
    void TearDown() override { ::setenv("LC_ALL", "C.UTF-8", 1); }
};

TEST_F(StatusText, EnglishSeparators) {
    SetLocale("en_US.UTF-8");
    EXPECT_EQ(FormatThousands(0), u"0");
    EXPECT_EQ(FormatThousands(999), u"999");
    EXPECT_EQ(FormatThousands(1000), u"1,000");
    EXPECT_EQ(FormatThousands(1234567), u"1,234,567");
    EXPECT_EQ(FormatThousands(-1234), u"-1,234");
    EXPECT_EQ(FormatThousands(INT64_MIN), u"-9,223,372,036,854,775,808");
    EXPECT_EQ(LinesText(12, 1234567), u"Lines: 12 / 1,234,567");
    EXPECT_EQ(ElapsedTimeText(1234), u"Elapsed Time: 1.234 sec");
    EXPECT_EQ(ElapsedTimeText(0), u"Elapsed Time: 0.000 sec");
    EXPECT_EQ(ElapsedTimeText(60005), u"Elapsed Time: 60.005 sec");
}

TEST_F(StatusText, GermanSeparators) {
    SetLocale("de_DE.UTF-8");
    EXPECT_EQ(FormatThousands(1234567), u"1.234.567");
    EXPECT_EQ(ElapsedTimeText(1234), u"Elapsed Time: 1,234 sec");
}

TEST_F(StatusText, ElapsedTimeAcrossTheTickWrap) {
    SetLocale("C");
    const std::uint32_t start = 0xFFFFFF00u;
    const std::uint32_t now = 0x00000100u;
    EXPECT_EQ(ElapsedTimeText(now - start), u"Elapsed Time: 0.512 sec");
}

}  // namespace
}  // namespace pelmark
