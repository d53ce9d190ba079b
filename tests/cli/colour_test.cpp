// When printed output gets colour.
#include "cli/colour.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>

namespace pelmark {
namespace {

TEST(Colour, AutoOnlyOnATerminalWithoutNoColour) {
    int terminal = -1, screen = -1;
    ASSERT_EQ(::openpty(&terminal, &screen, nullptr, nullptr, nullptr), 0);
    ::setenv("TERM", "xterm", 1);
    ::unsetenv("NO_COLOR");
    EXPECT_TRUE(ColourWanted(ColourWhen::Auto, screen));
    EXPECT_FALSE(ColourWanted(ColourWhen::Auto, -1)) << "a closed standard output";
    EXPECT_FALSE(ColourWanted(ColourWhen::Never, screen));
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    EXPECT_FALSE(ColourWanted(ColourWhen::Auto, pipeEnds[1]));
    EXPECT_TRUE(ColourWanted(ColourWhen::Always, pipeEnds[1]));
    ::setenv("NO_COLOR", "", 1);  // empty: not set, by the convention
    EXPECT_TRUE(ColourWanted(ColourWhen::Auto, screen));
    ::setenv("NO_COLOR", "1", 1);
    EXPECT_FALSE(ColourWanted(ColourWhen::Auto, screen));
    EXPECT_TRUE(ColourWanted(ColourWhen::Always, screen));
    ::unsetenv("NO_COLOR");
    ::setenv("TERM", "dumb", 1);
    EXPECT_FALSE(ColourWanted(ColourWhen::Auto, screen));
    for (int fd : {terminal, screen, pipeEnds[0], pipeEnds[1]}) ::close(fd);
}

}  // namespace
}  // namespace pelmark
