// The full-stop rule of the error box.
#include "platform/failure.h"

#include <gtest/gtest.h>

namespace pelmark {
namespace {

TEST(Failure, FullStopOnlyAfterCharactersAboveTheDot) {
    EXPECT_EQ(WithFullStop(u"Stream write error"), u"Stream write error.");
    EXPECT_EQ(WithFullStop(u"Done."), u"Done.");
    EXPECT_EQ(WithFullStop(u"Quoted \"x\""), u"Quoted \"x\"");  // '"' is below '.'
    EXPECT_EQ(WithFullStop(u"(x)"), u"(x)");                    // ')' is below '.'
    EXPECT_EQ(WithFullStop(u"Path /"), u"Path /.");             // '/' is above '.'
    EXPECT_EQ(WithFullStop(u""), u"");
    EXPECT_EQ(WithFullStop(u"caf\u00E9"), u"caf\u00E9.");
}

}  // namespace
}  // namespace pelmark
