// Parsing pelmark-filter's options into a filter request.
#include "cli/command_line.h"

#include <gtest/gtest.h>

namespace pelmark {
namespace {

TEST(CommandLine, CriteriaAreTakenExactly) {
    const CommandLine line = ParseCommandLine(
        {"--starts-with= a", "--ends-with", "b ", "--contains=x=y", "--lacks=", "--regex=\xC3\xA9",
         "--case-sensitive=starts", "--case-sensitive=regex", "--encoding=utf-16be",
         "--output=o.txt", "in.log", "-c"});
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
    EXPECT_TRUE(line.count);
}

TEST(CommandLine, FileOperand) {
    EXPECT_EQ(ParseCommandLine({"--", "--odd-name"}).request.path, "--odd-name");
    EXPECT_EQ(ParseCommandLine({"-"}).request.path, "-");
    EXPECT_EQ(ParseCommandLine({"-n"}, false).request.path, "-");
    try {
        ParseCommandLine({"-n"}, true);
        ADD_FAILURE() << "a terminal is not read without -";
    } catch (const CommandLineError& error) {
        EXPECT_EQ(error.message, "missing FILE (or - for standard input)");
    }
    EXPECT_THROW(ParseCommandLine({"a", "b"}), CommandLineError);
}

}  // namespace
}  // namespace pelmark
