// The line reader against the block rules: hand-picked cases, then random files compared
// with the plain reference reader for several block and read sizes.
#include "filter/reading/line_reader.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/ansi_code_page.h"
#include "platform/failure.h"
#include "platform/file_access.h"
#include "platform/utf.h"
#include "support/reference_reader.h"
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
    LineReaderOptions windows1252;
    windows1252.ansiCodePage = 1252;
    for (const ReaderCase& c : cases) {
        const ReferenceResult got = ReadWithLineReader(c.bytes, c.encoding, windows1252);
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

// The lines of byte-mode regions, cut at the same breaks as NextLine.
void AppendRegionLines(std::string_view region, std::vector<std::u16string>& lines) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < region.size(); ++i) {
        if (region[i] != '\n' && region[i] != '\r') continue;
        lines.push_back(Utf8ToUtf16Lossy(region.substr(start, i - start)));
        if (region[i] == '\r' && i + 1 < region.size() && region[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < region.size()) lines.push_back(Utf8ToUtf16Lossy(region.substr(start)));
}

// Reads `bytes` from a pipe that a writer fills in the given chunks, each one taken by the
// reader before the next arrives, so that every read returns a part of a block.
ReferenceResult ReadEarlyFromPipe(const std::string& bytes, InputEncoding encoding,
                                  const std::vector<std::size_t>& chunks, bool regions) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        std::size_t at = 0;
        for (std::size_t i = 0; at < bytes.size(); ++i) {
            const std::size_t n = std::min(chunks[i % chunks.size()], bytes.size() - at);
            EXPECT_EQ(::write(fds[1], bytes.data() + at, n), static_cast<ssize_t>(n));
            at += n;
            int waiting = 1;
            while (::ioctl(fds[0], FIONREAD, &waiting) == 0 && waiting > 0) ::usleep(20);
        }
        ::close(fds[1]);
    });
    ReferenceResult result;
    {
        InputFile input("/proc/self/fd/" + std::to_string(fds[0]));
        LineReaderOptions options;
        options.handOutEarly = true;
        LineReader reader(input, encoding, options);
        try {
            if (regions && reader.DetectedEncoding() == InputEncoding::UTF8) {
                for (std::string_view r; !(r = reader.NextUtf8Region()).empty();)
                    AppendRegionLines(r, result.lines);
            } else {
                while (!reader.AtEnd()) result.lines.emplace_back(reader.NextLine());
            }
        } catch (const Failure&) {
            result.failed = true;
        }
    }
    // A failure leaves the writer with bytes nobody takes: drain them.
    char sink[4096];
    while (::read(fds[0], sink, sizeof sink) > 0) {
    }
    writer.join();
    ::close(fds[0]);
    return result;
}

TEST(LineReader, EarlyHandOutFromAPipeKeepsTheBlockResults) {
    // The same lines and failure as whole blocks; only lines of the failing block may have
    // come out before the failure.
    std::mt19937 random(1612);
    const std::vector<std::string> pieces = {"a",
                                             "\n",
                                             "\r",
                                             "\r\n",
                                             "\xC3\xA9",
                                             "\xE2\x82\xAC",
                                             "\xF0\x9F\x98\x80",
                                             std::string(700, 'q')};
    for (int round = 0; round < 60; ++round) {
        std::string bytes = round % 4 == 0 ? "\xEF\xBB\xBF" : "";
        const std::size_t target = random() % 10000;
        while (bytes.size() < target) bytes += pieces[random() % pieces.size()];
        if (round % 3 == 0) bytes.insert(random() % (bytes.size() + 1), "\xFF");
        const std::vector<std::size_t> chunks = {1 + random() % 3, 1 + random() % 700,
                                                 1 + random() % 5000};
        const ReferenceResult expected = ReferenceRead(bytes, InputEncoding::UTF8);
        for (bool regions : {false, true}) {
            const ReferenceResult got =
                ReadEarlyFromPipe(bytes, InputEncoding::UTF8, chunks, regions);
            EXPECT_EQ(got.failed, expected.failed) << "round " << round;
            ASSERT_GE(got.lines.size(), expected.lines.size()) << "round " << round;
            EXPECT_TRUE(std::equal(expected.lines.begin(), expected.lines.end(), got.lines.begin()))
                << "round " << round << " regions " << regions;
            if (!expected.failed) {
                EXPECT_EQ(got.lines, expected.lines) << "round " << round;
            }
        }
    }
    // A mark that arrives a byte at a time is still a mark.
    const ReferenceResult marked =
        ReadEarlyFromPipe(std::string("\xFF\xFEh\0i\0", 6), InputEncoding::ANSI, {1}, false);
    EXPECT_EQ(marked.lines, std::vector<std::u16string>{u"hi"});
}

TEST(LineReader, EarlyHandOutDoesNotWaitForMoreBytes) {
    // The writer holds the pipe open until the reader has the second line (or gives up
    // after a long while, which the reader would then notice as the end of the file).
    for (bool regions : {false, true}) {
        for (InputEncoding encoding : {InputEncoding::UTF8, InputEncoding::ANSI}) {
            int fds[2];
            ASSERT_EQ(::pipe(fds), 0);
            std::atomic<bool> gotLine{false}, gaveUp{false};
            std::thread writer([&] {
                const std::string bytes = "ab\r\ncd\ne";
                EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), 8);
                for (int i = 0; i < 60'000 && !gotLine; ++i) ::usleep(1000);
                gaveUp = !gotLine;
                ::close(fds[1]);
            });
            {
                InputFile input("/proc/self/fd/" + std::to_string(fds[0]));
                LineReaderOptions options;
                options.handOutEarly = true;
                LineReader reader(input, encoding, options);
                std::vector<std::u16string> lines;
                if (regions && reader.DetectedEncoding() == InputEncoding::UTF8) {
                    AppendRegionLines(reader.NextUtf8Region(), lines);
                } else {
                    lines.emplace_back(reader.NextLine());
                    lines.emplace_back(reader.NextLine());
                }
                gotLine = true;
                EXPECT_EQ(lines, (std::vector<std::u16string>{u"ab", u"cd"}));
                EXPECT_FALSE(gaveUp) << "the lines came out only at the end of the input";
            }
            writer.join();
            ::close(fds[0]);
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

// The oracle for ANSI in a UTF-8 locale: ICU's UTF-8 converter, whose default substitution
// puts one U+FFFD for each maximal ill-formed subsequence, over the whole file at once.
ReferenceResult IcuLenientRead(const std::string& bytes) {
    std::string_view text = bytes;
    if (text.starts_with("\xEF\xBB\xBF") || text.starts_with("\xFF\xFE") ||
        text.starts_with("\xFE\xFF"))
        return ReferenceRead(bytes, InputEncoding::ANSI);  // marks: not this case
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("UTF-8", &status);
    std::u16string decoded(bytes.size() + 1, u'\0');
    const int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(decoded.data()),
                                         static_cast<int32_t>(decoded.size()), text.data(),
                                         static_cast<int32_t>(text.size()), &status);
    ucnv_close(converter);
    decoded.resize(static_cast<std::size_t>(length));
    ReferenceResult result;
    std::size_t start = 0;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        if (decoded[i] != u'\n' && decoded[i] != u'\r') continue;
        result.lines.push_back(decoded.substr(start, i - start));
        if (decoded[i] == u'\r' && i + 1 < decoded.size() && decoded[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < decoded.size()) result.lines.push_back(decoded.substr(start));
    return result;
}

TEST(LineReader, AnsiInAUtf8LocaleIsUtf8WithSubstitutes) {
    LineReaderOptions utf8;
    utf8.ansiCodePage = kUtf8CodePage;
    const std::vector<ReaderCase> cases = {
        {"well-formed",
         "caf\xC3\xA9\n\xF0\x9F\x98\x80",
         InputEncoding::ANSI,
         {u"caf\u00E9", u"\U0001F600"}},
        {"one U+FFFD per maximal subpart",
         "a\xE2\x82"
         "b\xF0\x9F\x98"
         "c",
         InputEncoding::ANSI,
         {u"a\uFFFDb\uFFFDc"}},
        {"stray bytes one each", "\x80\x80\xFF", InputEncoding::ANSI, {u"\uFFFD\uFFFD\uFFFD"}},
        {"overlong and surrogate",
         "\xC0\xAF|\xED\xA0\x80",
         InputEncoding::ANSI,
         {u"\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD"}},
        {"unfinished at the end", "ok\n\xE2\x82", InputEncoding::ANSI, {u"ok", u"\uFFFD"}},
        {"character across byte 4096",
         std::string(4095, 'x') + "\xE2\x82\xAC",
         InputEncoding::ANSI,
         {std::u16string(4095, u'x') + u"\u20AC"}},
        {"break ends an unfinished character",
         "\xE2\n\x82",
         InputEncoding::ANSI,
         {u"\uFFFD", u"\uFFFD"}},
    };
    for (const ReaderCase& c : cases) {
        EXPECT_EQ(ReadWithLineReader(c.bytes, c.encoding, utf8).lines, c.lines) << c.name;
        EXPECT_EQ(IcuLenientRead(c.bytes).lines, c.lines) << "oracle: " << c.name;
    }

    // Random files with every kind of fault, near block edges too.
    std::mt19937 random(65001);
    const std::vector<std::string> pieces = {"a",
                                             "\n",
                                             "\r",
                                             "\r\n",
                                             "\xC3\xA9",
                                             "\xE2\x82\xAC",
                                             "\xF0\x9F\x98\x80",
                                             "\xFF",
                                             "\x80",
                                             "\xE2\x82",
                                             "\xC0\xAF",
                                             "\xED\xA0\x80",
                                             "\xF4\x90",
                                             "\xF0\x9F\x98",
                                             std::string(1000, 'w')};
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        const std::size_t target = random() % 12000;
        while (bytes.size() < target) bytes += pieces[random() % pieces.size()];
        const ReferenceResult expected = IcuLenientRead(bytes);
        for (std::size_t read : {4096u, 4097u, 1u << 20}) {
            LineReaderOptions options = utf8;
            options.readSize = read;
            ASSERT_EQ(ReadWithLineReader(bytes, InputEncoding::ANSI, options), expected)
                << "round " << round << " read " << read;
        }
    }
}

}  // namespace
}  // namespace pelmark
