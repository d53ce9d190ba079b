// Choosing the encoding: signatures first, then the UTF-8 trial below the size limit.
#include <gtest/gtest.h>

#include <string>

#include "filter/input_encoding.h"
#include "platform/failure.h"
#include "support/temp_file.h"

namespace pelmark {
namespace {

using testing::TempFile;

TEST(EncodingDetection, SignaturesAndTrial) {
    struct Case {
        const char* name;
        std::string bytes;
        InputEncoding detected;  // with Auto Detect
    };
    const Case cases[] = {
        {"UTF-8 mark", "\xEF\xBB\xBFx", InputEncoding::UTF8},
        {"UTF-16 BE mark", "\xFE\xFFx", InputEncoding::UTF16BE},
        {"UTF-16 LE mark", "\xFF\xFEx", InputEncoding::UTF16LE},
        {"UTF-32 LE reads as UTF-16 LE", std::string("\xFF\xFE\0\0", 4), InputEncoding::UTF16LE},
        {"UTF-7 signature", "+/v8-hi", InputEncoding::UTF7},
        {"UTF-7 signature needs its fourth byte", "+/v", InputEncoding::UTF8},
        {"plain ASCII passes the trial", "hello\n", InputEncoding::UTF8},
        {"empty file passes the trial", "", InputEncoding::UTF8},
        {"UTF-8 without mark", "caf\xC3\xA9", InputEncoding::UTF8},
        {"Windows-1252 fails the trial", "caf\xE9", InputEncoding::ANSI},
        {"cut-off UTF-8 fails the trial", "caf\xC3", InputEncoding::ANSI},
    };
    for (const Case& c : cases) {
        TempFile file(c.bytes);
        EXPECT_EQ(EncodingForRun(EncodingChoice::AutoDetect, file.path()), c.detected) << c.name;
    }
}

TEST(EncodingDetection, LargeFilesSkipTheTrial) {
    std::string bytes(kUtf8TrialLimit, 'a');
    bytes.replace(0, 2, "\xC3\xA9");  // valid UTF-8, but too large to be tried
    TempFile file(bytes);
    EXPECT_EQ(EncodingForRun(EncodingChoice::AutoDetect, file.path()), InputEncoding::ANSI);
    bytes.resize(kUtf8TrialLimit - 1);
    file.Write(bytes);
    EXPECT_EQ(EncodingForRun(EncodingChoice::AutoDetect, file.path()), InputEncoding::UTF8);
}

TEST(EncodingDetection, MenuChoiceIsTakenWithoutReading) {
    // A missing file only fails later, when the run opens it.
    EXPECT_EQ(EncodingForRun(EncodingChoice::Utf16Be, "/nonexistent"), InputEncoding::UTF16BE);
    EXPECT_EQ(EncodingForRun(EncodingChoice::Ansi, "/nonexistent"), InputEncoding::ANSI);
    try {
        EncodingForRun(EncodingChoice::AutoDetect, "/nonexistent/file.txt");
        FAIL() << "detection must fail to open";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.Message(),
                  u"Cannot open file \"/nonexistent/file.txt\". No such file or directory");
    }
}

}  // namespace
}  // namespace pelmark
