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
    const auto inputs = [](std::initializer_list<std::string> args, bool terminal = true) {
        std::vector<std::string> all{"--contains=x"};
        all.insert(all.end(), args);
        return ParseCommandLine(all, terminal).inputs;
    };
    EXPECT_EQ(inputs({"--", "--odd-name"}), Names{"--odd-name"});
    EXPECT_EQ(inputs({"-"}), Names{"-"});
    EXPECT_EQ(inputs({"-n"}, false), Names{"-"});
    EXPECT_EQ(inputs({"b", "-n", "a", "b"}), (Names{"b", "a", "b"}));
    const CommandLine walk = ParseCommandLine({"-r", "x"}, false);
    EXPECT_TRUE(walk.walkCurrentFolder && walk.inputs.empty()) << "-r walks, even from a pipe";
    for (const auto& [args, message] : std::vector<std::pair<Names, std::string>>{
             {{"-n", "x"}, "missing FILE (or - for standard input)"},
             {{"-n"}, "missing PATTERN (or a criterion)"},
         }) {
        try {
            ParseCommandLine(args, true);
            ADD_FAILURE() << message;
        } catch (const CommandLineError& error) {
            EXPECT_EQ(error.message, message);
        }
    }
}

TEST(CommandLine, PatternsAsGrepTakesThem) {
    using Names = std::vector<std::string>;
    // Without a criterion, -e or -f the first operand is the pattern.
    const CommandLine first = ParseCommandLine({"-n", "err", "a.log", "b.log"});
    EXPECT_EQ(first.inputs, (Names{"a.log", "b.log"}));
    EXPECT_EQ(first.request.criteria.patterns.text, u"err");
    EXPECT_TRUE(first.request.criteria.patterns.caseSensitive);
    // -e gives the patterns, one per line of its value; -i and --no-ignore-case in turn.
    const CommandLine given = ParseCommandLine({"-e", "a\nb", "-e", "", "-i", "x.log"});
    EXPECT_EQ(given.inputs, Names{"x.log"});
    EXPECT_EQ(given.request.criteria.patterns.text, u"(?:a)|(?:b)|(?:)");
    EXPECT_FALSE(given.request.criteria.patterns.caseSensitive);
    EXPECT_TRUE(ParseCommandLine({"-i", "--no-ignore-case", "a", "f"})
                    .request.criteria.patterns.caseSensitive);
    // With a criterion, operands are files and no pattern is asked for.
    const CommandLine criteria = ParseCommandLine({"--lacks=x", "-v", "a.log"});
    EXPECT_EQ(criteria.inputs, Names{"a.log"});
    EXPECT_FALSE(criteria.request.criteria.patterns.Filled());
    EXPECT_TRUE(criteria.request.criteria.invert);
    // The old meanings are gone: -h names no file, -I skips binary files.
    const CommandLine names = ParseCommandLine({"-h", "-I", "a", "f"});
    EXPECT_EQ(names.withFileName, false);
    EXPECT_FALSE(names.help);
    EXPECT_EQ(names.binaryFiles, BinaryFiles::WithoutMatch);
}

TEST(CommandLine, PatternSetsBecomeOneExpression) {
    struct Case {
        PatternSet set;
        std::u16string text;
    };
    const Case cases[] = {
        {{.patterns = {u"a(b"}}, u"a(b"},  // alone, as typed: its error is its own
        {{.patterns = {}}, u"(?!)"},       // -f of an empty file: nothing matches
        {{.patterns = {u""}}, u"(?:)"},
        {{.patterns = {u"a.b", u"x\\E*"}, .fixedStrings = true}, u"(?:a\\.b)|(?:x\\\\E\\*)"},
        {{.patterns = {u"\u00e9_1"}, .fixedStrings = true}, u"(?:\u00e9_1)"},
        {{.patterns = {u"a", u"b"}, .wholeWords = true}, u"(?<!\\w)(?:(?:a)|(?:b))(?!\\w)"},
        {{.patterns = {u"a"}, .wholeWords = true, .wholeLines = true}, u"^(?:(?:a))$"},
    };
    for (const Case& c : cases) EXPECT_EQ(PatternSetAsRegex(c.set).text, c.text);
}

TEST(CommandLine, CountsAndContext) {
    const CommandLine line = ParseCommandLine({"-C", "2", "-A0", "--max-count=3", "p", "f"});
    EXPECT_EQ(line.before, 2);
    EXPECT_EQ(line.after, 0) << "-A wins over -C in any order";
    EXPECT_EQ(line.maxCount, 3);
    EXPECT_EQ(ParseCommandLine({"-B", "99999999999999999999999", "p", "f"}).before, INT64_MAX);
    EXPECT_EQ(ParseCommandLine({"--color", "p", "f"}).colour, ColourWhen::Auto);
    EXPECT_EQ(ParseCommandLine({"--colour=always", "p", "f"}).colour, ColourWhen::Always);
    EXPECT_EQ(ParseCommandLine({"p", "f"}).colour, ColourWhen::Never);
}

}  // namespace
}  // namespace pelmark
