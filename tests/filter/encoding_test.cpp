// Choosing the encoding: signatures first, then the UTF-8 trial below the size limit.
#include <gtest/gtest.h>

#include <string>

#include "filter/reading/input_encoding.h"
#include "filter/results/line_store.h"
#include "filter/run/filter_run.h"
#include "platform/ansi_code_page.h"
#include "platform/failure.h"
#include "platform/file_access.h"
#include "support/temp_file.h"
#include "support/test_folder.h"

namespace pelmark {
namespace {

using testing::TempFile;

InputEncoding Detected(const std::string& path) {
    InputFile file(path);
    return EncodingForRun(EncodingChoice::AutoDetect, file);
}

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
        EXPECT_EQ(Detected(file.path()), c.detected) << c.name;
    }
}

TEST(EncodingDetection, LargeFilesSkipTheTrial) {
    std::string bytes(kUtf8TrialLimit, 'a');
    bytes.replace(0, 2, "\xC3\xA9");  // valid UTF-8, but too large to be tried
    TempFile file(bytes);
    EXPECT_EQ(Detected(file.path()), InputEncoding::ANSI);
    bytes.resize(kUtf8TrialLimit - 1);
    file.Write(bytes);
    EXPECT_EQ(Detected(file.path()), InputEncoding::UTF8);
}

TEST(EncodingDetection, MenuChoiceIsTakenWithoutLookingAtTheFile) {
    TempFile marked("\xEF\xBB\xBFhello\n");
    InputFile file(marked.path());
    EXPECT_EQ(EncodingForRun(EncodingChoice::Utf16Be, file), InputEncoding::UTF16BE);
    EXPECT_EQ(EncodingForRun(EncodingChoice::Ansi, file), InputEncoding::ANSI);
}

TEST(EncodingDetection, AMissingFileFailsToOpenWhateverTheChoice) {
    for (const EncodingChoice choice : {EncodingChoice::AutoDetect, EncodingChoice::Utf16Be}) {
        LineStore store;
        try {
            RunFilter({"/nonexistent/file.txt", {}, choice}, store);
            FAIL() << "the run must fail to open";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.Message(),
                      u"Cannot open file \"/nonexistent/file.txt\". No such file or directory");
        }
    }
}

TEST(AnsiCodePage, FollowsTheCharacterSetOfTheCharacterTypeLocale) {
    // UTF-8 locales, installed here or only named, give 65001, and so do the ASCII ones (C
    // and POSIX, also when nothing is set); the others the Windows code page of their
    // language. LC_ALL wins over LC_CTYPE over LANG.
    const struct {
        const char* all;
        const char* ctype;
        const char* lang;
        int codePage;
    } kCases[] = {
        {"C.UTF-8", nullptr, nullptr, 65001},
        {"C.utf8", nullptr, nullptr, 65001},
        {"en_US.UTF-8", nullptr, nullptr, 65001},
        {"de_DE.utf8@euro", nullptr, nullptr, 65001},
        {nullptr, "ja_JP.UTF-8", "pl_PL.ISO-8859-2", 65001},
        {nullptr, nullptr, "ru_RU.UTF-8", 65001},
        {"C", "de_DE.UTF-8", nullptr, 65001},
        {"POSIX", nullptr, nullptr, 65001},
        {nullptr, nullptr, nullptr, 65001},
        {nullptr, "C", "pl_PL.ISO-8859-2", 65001},
        {"pl_PL.ISO-8859-2", nullptr, nullptr, 1250},
        {"ru_RU.KOI8-R", nullptr, nullptr, 1251},
        {"ja_JP.eucJP", nullptr, nullptr, 932},
        {"zh_TW.BIG5", nullptr, nullptr, 950},
        {"de_DE", nullptr, nullptr, 1252},
    };
    for (const auto& c : kCases) {
        testing::ScopedEnv all("LC_ALL", c.all);
        testing::ScopedEnv ctype("LC_CTYPE", c.ctype);
        testing::ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(SystemAnsiCodePage(), c.codePage)
            << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

TEST(AnsiCodePage, BigUtf8FileInAutoDetectFollowsTheLocale) {
    // Too large for the UTF-8 trial, so it is read as ANSI: in a UTF-8 locale and in the C
    // locale that is UTF-8 and "Größe" is found; in a legacy locale each non-ASCII character
    // shows as two.
    std::string bytes =
        "Gr\xC3\xB6\xC3\x9F"
        "e\n";
    bytes += std::string(kUtf8TrialLimit, 'x');
    bytes += "\nbad \xFF\xE2\x82 end";
    TempFile file(bytes);
    const struct {
        const char* locale;
        std::u16string first;
        std::u16string last;
    } kCases[] = {
        {"C.UTF-8", u"Gr\u00F6\u00DFe", u"bad \uFFFD\uFFFD end"},
        {"C", u"Gr\u00F6\u00DFe", u"bad \uFFFD\uFFFD end"},
        {"POSIX", u"Gr\u00F6\u00DFe", u"bad \uFFFD\uFFFD end"},
        {"de_DE.ISO-8859-1", u"Gr\u00C3\u00B6\u00C3\u0178e", u"bad \u00FF\u00E2\u201A end"},
    };
    for (const auto& c : kCases) {
        testing::ScopedEnv all("LC_ALL", c.locale);
        for (const bool asBytes : {true, false}) {
            FilterRunOptions options;
            options.utf8AsBytes = asBytes;
            LineStore store;
            FilterRequest request{file.path(), {}, EncodingChoice::AutoDetect};
            request.criteria.lacks = {u"xxx", true};
            EXPECT_EQ(RunFilter(request, store, options), 3) << c.locale;
            ASSERT_EQ(store.Count(), 2u) << c.locale;
            EXPECT_EQ(store.Line(0), c.first) << c.locale << " bytes " << asBytes;
            EXPECT_EQ(store.Line(1), c.last) << c.locale << " bytes " << asBytes;
        }
    }
}

}  // namespace
}  // namespace pelmark
