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
    EXPECT_EQ(line.inputs, std::vector<std::string>{"in.log"});
    EXPECT_TRUE(line.count);
}

TEST(CommandLine, FileOperands) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(ParseCommandLine({"--", "--odd-name"}).inputs, Names{"--odd-name"});
    EXPECT_EQ(ParseCommandLine({"-"}).inputs, Names{"-"});
    EXPECT_EQ(ParseCommandLine({"-n"}, false).inputs, Names{"-"});
    EXPECT_EQ(ParseCommandLine({"b", "-n", "a", "b"}).inputs, (Names{"b", "a", "b"}));
    const CommandLine walk = ParseCommandLine({"-r"}, false);
    EXPECT_TRUE(walk.walkCurrentFolder && walk.inputs.empty()) << "-r walks, even from a pipe";
    try {
        ParseCommandLine({"-n"}, true);
        ADD_FAILURE() << "a terminal is not read without -";
    } catch (const CommandLineError& error) {
        EXPECT_EQ(error.message, "missing FILE (or - for standard input)");
    }
}

TEST(CommandLine, CountsAndContext) {
    const CommandLine line = ParseCommandLine({"-C", "2", "-A0", "--max-count=3", "f"});
    EXPECT_EQ(line.before, 2);
    EXPECT_EQ(line.after, 0) << "-A wins over -C in any order";
    EXPECT_EQ(line.maxCount, 3);
    EXPECT_EQ(ParseCommandLine({"-B", "99999999999999999999999", "f"}).before, INT64_MAX);
    EXPECT_EQ(ParseCommandLine({"--color", "f"}).colour, ColourWhen::Auto);
    EXPECT_EQ(ParseCommandLine({"--colour=always", "f"}).colour, ColourWhen::Always);
    EXPECT_EQ(ParseCommandLine({"f"}).colour, ColourWhen::Never);
}

}  // namespace
}  // namespace pelmark
