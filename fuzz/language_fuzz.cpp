// The language loader on an arbitrary "LanguageCodes.csv" and language file: loading ends
// in a language, in English, or in the no-mapping failure for a file that is not UTF-8;
// the lookups then answer from the loaded lines. The mapping table is also read on its own
// in several code pages, as every text file the program reads for itself.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "localisation/language.h"
#include "platform/failure.h"
#include "platform/text_lines.h"
#include "platform/utf.h"

namespace {

using pelmark::fuzz::Check;

constexpr int kCodePages[] = {1252, 1250, 1251, 1253, 1255, 1256, 874, 932, 936, 949, 950};

/// A program folder with a Languages folder in the scratch folder; the user's interface
/// language is German (1031).
const std::string& ProgramFolder() {
    static const std::string folder = [] {
        ::setenv("LANGUAGE", "de_DE", 1);
        const std::string program = pelmark::fuzz::ScratchFolder() + "/program";
        ::mkdir(program.c_str(), 0700);
        ::mkdir((program + "/Languages").c_str(), 0700);
        return program;
    }();
    return folder;
}

void CheckLines(const std::vector<std::u16string>& lines) {
    for (const std::u16string& line : lines)
        Check(line.find_first_of(std::u16string(u"\r\n\0", 3)) == std::u16string::npos,
              "a line holds no break and no zero");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& program = ProgramFolder();
    FuzzedDataProvider provider(data, size);
    const int codePage = provider.PickValueInArray(kCodePages);
    const std::string table = provider.ConsumeRandomLengthString(512);
    const std::string language = provider.ConsumeRemainingBytesAsString();
    const std::string tablePath =
        pelmark::fuzz::WriteScratchFile("program/Languages/LanguageCodes.csv", table);
    pelmark::fuzz::WriteScratchFile("program/Languages/de.lang.txt", language);

    try {
        CheckLines(pelmark::ReadLinesByMark(tablePath, codePage));
    } catch (const pelmark::Failure& failure) {
        Check(table.starts_with("\xEF\xBB\xBF") && failure.Message() == pelmark::kUtf8NoMappingText,
              "only a table marked as UTF-8 can fail to decode");
    }

    const std::string_view body = std::string_view(language).starts_with("\xEF\xBB\xBF")
                                      ? std::string_view(language).substr(3)
                                      : std::string_view(language);
    try {
        pelmark::LoadInterfaceLanguage(u"", program);
    } catch (const pelmark::Failure& failure) {
        Check(failure.Message() == pelmark::kUtf8NoMappingText &&
                  pelmark::FindInvalidUtf8(body) != pelmark::kUtf8Valid,
              "only an ill-formed language file fails");
        Check(pelmark::TranslationLines.empty(), "a failed load keeps no lines");
        return 0;
    }
    CheckLines(pelmark::TranslationLines);
    if (pelmark::CurrentLanguageFile.empty()) {
        Check(pelmark::Translate(u"Open") == u"Open", "English translates nothing");
        return 0;
    }
    Check(pelmark::CurrentLanguageName == u"de", "the only language file is German");

    // Every key the file offers, and a few it may not.
    std::vector<std::u16string> keys = {u"", u"Open", u"}"};
    for (const std::u16string& line : pelmark::TranslationLines) {
        if (keys.size() >= 24) break;
        if (const auto brace = line.find(u'}');
            !line.empty() && line[0] == u'{' && brace != std::u16string::npos)
            keys.push_back(line.substr(1, brace - 1));
    }
    for (const std::u16string& key : keys) {
        const std::u16string looked = pelmark::LookupText(key, pelmark::TranslationLines);
        const std::u16string translated = pelmark::Translate(key);
        Check(translated == (looked.empty() ? key : looked), "Translate follows LookupText");
    }
    return 0;
}
