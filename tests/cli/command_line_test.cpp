// Parsing pelmark-filter's options into a filter request.
#include <gtest/gtest.h>

#include "cli/command_line.h"

namespace pelmark {
namespace {

TEST(CommandLine, CriteriaAreTakenExactly) {
    const CommandLine line = ParseCommandLine(
        {"--starts-with= a", "--ends-with=b ", "--contains=x=y", "--lacks=", "--regex=\xC3\xA9",
         "--case-sensitive=starts,regex", "--encoding=utf-16be", "--output=o.txt", "in.log"});
    const FilterCriteria& c = line.request.criteria;
    EXPECT_EQ(c.startsWith.text, u" a");
    EXPECT_EQ(c.endsWith.text, u"b ");
    EXPECT_EQ(c.contains.text, u"x=y");
    EXPECT_FALSE(c.lacks.Filled());
    EXPECT_EQ(c.regex.text, u"\u00E9");
    EXPECT_TRUE(c.startsWith.caseSensitive && c.regex.caseSensitive);
    EXPECT_FALSE(c.endsWith.caseSensitive || c.contains.caseSensitive || c.lacks.caseSensitive);
    EXPECT_EQ(line.request.encoding, EncodingChoice::Utf16Be);
    EXPECT_EQ(line.output, "o.txt");
    EXPECT_EQ(line.request.path, "in.log");
}

TEST(CommandLine, DoubleDashEndsOptions) {
    EXPECT_EQ(ParseCommandLine({"--", "--odd-name"}).request.path, "--odd-name");
    EXPECT_THROW(ParseCommandLine({"a", "b"}), CommandLineError);
}

}  // namespace
}  // namespace pelmark
