// The line reader against the block rules: hand-picked cases, then random files compared
// with the plain reference reader for several block and read sizes.
#include "filter/line_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "filter/reference_reader.h"
#include "platform/failure.h"
#include "platform/file_access.h"
#include "support/temp_file.h"

namespace pelmark {
namespace {

using testing::ReferenceRead;
using testing::ReferenceResult;
using testing::TempFile;

ReferenceResult ReadWithLineReader(const std::string& bytes, InputEncoding encoding,
                                   LineReaderOptions options = {}) {
    TempFile file(bytes);
    InputFile input(file.path());
    LineReader reader(input, encoding, options);
    ReferenceResult result;
    try {
        while (!reader.AtEnd()) result.lines.emplace_back(reader.NextLine());
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.Message(), kNoMappingMessage);
        result.failed = true;
    }
    return result;
}

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

struct ReaderCase {
    const char* name;
    std::string bytes;
    InputEncoding encoding;
    std::vector<std::u16string> lines;
    bool failed = false;
};

TEST(LineReader, BreakRulesMarksAndDecoders) {
    const std::string pad4093 = Repeat('x', 4093);
    const std::vector<ReaderCase> cases = {
        {"mixed breaks", "a\r\nb\nc\rd", InputEncoding::ANSI, {u"a", u"b", u"c", u"d"}},
        {"final break adds no line", "a\n", InputEncoding::ANSI, {u"a"}},
        {"empty last line", "a\n\n", InputEncoding::ANSI, {u"a", u""}},
        {"empty file", "", InputEncoding::UTF8, {}},
        {"lone LF", "\n", InputEncoding::ANSI, {u""}},
        {"CR CR LF", "\r\r\n", InputEncoding::ANSI, {u"", u""}},
        {"other breaks stay inside",
         "a\v\fb\xC2\x85\xE2\x80\xA8\xE2\x80\xA9"
         "c" +
             std::string(1, '\0') + "d",
         InputEncoding::UTF8,
         {std::u16string(u"a\v\fb\u0085\u2028\u2029c") + u'\0' + u"d"}},
        {"UTF-8 mark overrides ANSI", "\xEF\xBB\xBFh\xC3\xA9\n", InputEncoding::ANSI, {u"h\u00E9"}},
        {"UTF-16 LE mark overrides ANSI",
         std::string("\xFF\xFE"
                     "a\0\r\0\n\0b\0",
                     10),
         InputEncoding::ANSI,
         {u"a", u"b"}},
        {"UTF-16 BE with mark",
         std::string("\xFE\xFF\0a\0\n\0b", 8),
         InputEncoding::ANSI,
         {u"a", u"b"}},
        {"odd last UTF-16 byte ignored",
         std::string("a\0b\0c", 5),
         InputEncoding::UTF16LE,
         {u"ab"}},
        {"UTF-16 lone surrogate kept",
         std::string("\x00\xD8"
                     "a\0",
                     4),
         InputEncoding::UTF16LE,
         {std::u16string(1, char16_t(0xD800)) + u"a"}},
        {"ANSI 1252 bytes", "\xE9\x80\x81", InputEncoding::ANSI, {u"\u00E9\u20AC\u0081"}},
        {"CR LF split across blocks",
         pad4093 + "ab\r\nc",
         InputEncoding::UTF8,
         {std::u16string(4093, u'x') + u"ab", u"c"}},
        {"three-byte character across byte 4096",
         pad4093 + "\xE2\x82\xAC\n",
         InputEncoding::UTF8,
         {std::u16string(4093, u'x') + u"\u20AC"}},
        // The last block is short, so it decodes whole or not at all.
        {"unfinished UTF-8 at the end", "ok\n\xE2\x82", InputEncoding::UTF8, {}, true},
        {"unfinished UTF-8 after a full block",
         std::string(4095, 'x') + "\n" + "ok\n\xE2\x82",
         InputEncoding::UTF8,
         {std::u16string(4095, u'x')},
         true},
        {"stray continuation byte", "\x80", InputEncoding::UTF8, {}, true},
        {"overlong form", "\xC0\xAF", InputEncoding::UTF8, {}, true},
        {"encoded surrogate", "\xED\xA0\x80", InputEncoding::UTF8, {}, true},
        {"above U+10FFFF", "\xF4\x90\x80\x80", InputEncoding::UTF8, {}, true},
    };
    for (const ReaderCase& c : cases) {
        const ReferenceResult got = ReadWithLineReader(c.bytes, c.encoding);
        EXPECT_EQ(got.lines, c.lines) << c.name;
        EXPECT_EQ(got.failed, c.failed) << c.name;
        // The oracle agrees with every hand-written case it can read.
        if (c.name != std::string("ANSI 1252 bytes")) {
            EXPECT_EQ(ReferenceRead(c.bytes, c.encoding), got) << "oracle: " << c.name;
        }
    }
}

TEST(LineReader, FailureKeepsExactlyTheLinesBeforeTheFailingBlock) {
    // Lines in the block that fails never come out, even when their break is whole.
    const std::string first = Repeat('a', 100) + "\n" + Repeat('b', 3995);  // 4096 bytes
    const std::string second = "\nc\nd\n\xFF\n";                            // fails
    const ReferenceResult got = ReadWithLineReader(first + second, InputEncoding::UTF8);
    EXPECT_TRUE(got.failed);
    EXPECT_EQ(got.lines, std::vector<std::u16string>{std::u16string(100, u'a')});

    // A CR that ends the last good block needs the failing block to decide: its line is lost.
    const std::string crAtEnd = Repeat('a', 10) + "\n" + Repeat('b', 4084) + "\r";
    const ReferenceResult cr = ReadWithLineReader(crAtEnd + "x\xFF", InputEncoding::UTF8);
    EXPECT_EQ(cr.lines, std::vector<std::u16string>{std::u16string(10, u'a')});

    // An LF there does not: the line is handed out before the next block is read.
    const std::string lfAtEnd = Repeat('a', 10) + "\n" + Repeat('b', 4084) + "\n";
    const ReferenceResult lf = ReadWithLineReader(lfAtEnd + "x\xFF", InputEncoding::UTF8);
    EXPECT_EQ(lf.lines.size(), 2u);
    EXPECT_TRUE(lf.failed);
}

TEST(LineReader, MatchesTheReferenceOnRandomFiles) {
    std::mt19937 random(20261215);
    const std::vector<std::string> pieces = {"a",
                                             "Z",
                                             " ",
                                             "\n",
                                             "\r",
                                             "\r\n",
                                             "\xC3\xA9",
                                             "\xE2\x82\xAC",
                                             "\xF0\x9F\x98\x80",
                                             std::string(1, '\0'),
                                             "\xE2\x80\xA8",
                                             std::string(300, 'q'),
                                             std::string(1500, 'w')};
    const std::vector<std::string> faults = {"\xFF", "\x80", "\xE2\x82", "\xC0\xAF",
                                             "\xED\xA0\x80"};
    struct Sizes {
        std::size_t block, read;
    };
    const std::vector<Sizes> sizes = {{4096, 4096}, {4096, 5000}, {4096, 1 << 16}, {4096, 1 << 20},
                                      {7, 7},       {7, 64},      {16, 1000}};
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        if (round % 5 == 0) bytes = "\xEF\xBB\xBF";
        const std::size_t target = random() % 13000;
        while (bytes.size() < target) bytes += pieces[random() % pieces.size()];
        if (round % 3 == 0) {
            // One fault somewhere, often close to a block edge.
            std::size_t at = random() % (bytes.size() + 1);
            if (round % 2 == 0)
                at = std::min(bytes.size(), 4096 * (1 + random() % 3) - random() % 4);
            bytes.insert(at, faults[random() % faults.size()]);
        }
        for (const Sizes& s : sizes) {
            LineReaderOptions options;
            options.blockSize = s.block;
            options.readSize = s.read;
            const ReferenceResult expected = ReferenceRead(bytes, InputEncoding::UTF8, s.block);
            ASSERT_EQ(ReadWithLineReader(bytes, InputEncoding::UTF8, options), expected)
                << "round " << round << " block " << s.block << " read " << s.read;
        }
    }
}

TEST(LineReader, Utf16MatchesTheReferenceOnRandomFiles) {
    std::mt19937 random(7);
    for (int round = 0; round < 100; ++round) {
        std::string bytes = round % 2 ? "\xFF\xFE" : "";
        const std::size_t target = random() % 12000;
        while (bytes.size() < target) {
            const int r = random() % 10;
            if (r == 0)
                bytes += std::string("\r\0", 2);
            else if (r == 1)
                bytes += std::string("\n\0", 2);
            else if (r == 2)
                bytes += std::string("\x00\xD8", 2);  // lone high surrogate
            else
                bytes += std::string(1, char('a' + r)) + std::string(1, '\0');
        }
        if (round % 3 == 0) bytes += 'x';  // odd length
        for (std::size_t read : {4096u, 4097u, 1u << 20}) {
            LineReaderOptions options;
            options.readSize = read;
            ASSERT_EQ(ReadWithLineReader(bytes, InputEncoding::UTF16LE, options),
                      ReferenceRead(bytes, InputEncoding::UTF16LE))
                << "round " << round << " read " << read;
        }
    }
}

TEST(LineReader, Utf7DropsItsSignatureCharacter) {
    // "+/v8-" is U+FEFF; "+AOk-" is U+00E9.
    const ReferenceResult got = ReadWithLineReader("+/v8-caf+AOk-\r\nx", InputEncoding::UTF7);
    EXPECT_EQ(got.lines, (std::vector<std::u16string>{u"caf\u00E9", u"x"}));
}

TEST(LineReader, AnsiDoubleByteCodePage) {
    LineReaderOptions options;
    options.ansiCodePage = 932;  // Shift-JIS: 82 A0 is HIRAGANA LETTER A
    const ReferenceResult got = ReadWithLineReader("\x82\xA0\nb", InputEncoding::ANSI, options);
    EXPECT_EQ(got.lines, (std::vector<std::u16string>{u"\u3042", u"b"}));
}

}  // namespace
}  // namespace pelmark
