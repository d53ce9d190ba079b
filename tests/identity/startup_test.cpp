// The creation steps of the main window that need no window, run in order on this test
// program, which carries the build's version block and the shipped Languages folder.
#include <gtest/gtest.h>

#include "identity/data_folder.h"
#include "identity/identity.h"
#include "localisation/language.h"
#include "platform/program_path.h"
#include "platform/utf.h"
#include "support/test_folder.h"

namespace pelmark {
namespace {

using testing::ScopedEnv;

TEST(StartUp, GermanInterfaceTranslatesTheMainWindowAndItsCompanions) {
    ScopedEnv language("LANGUAGE", "de");
    ASSERT_EQ(UserInterfaceLanguageId(), 1031);
    const std::string program = RunningProgramPath();

    LoadProgramIdentity(program);
    OpenDataFolderAndSettings(program);
    LoadInterfaceLanguage(u"", FolderOf(program));

    EXPECT_EQ(AppName, u"KORVANE - Pelmark");  // the caption
    EXPECT_EQ(AppVersion, u"1.1");
    EXPECT_EQ(DataFolder, Utf8ToUtf16Lossy(FolderOf(program)));
    EXPECT_EQ(CurrentLanguageName, u"German");
    EXPECT_EQ(CurrentLanguageFile,
              Utf8ToUtf16Lossy(FolderOf(program)) + u"Languages/German.lang.txt");

    EXPECT_EQ(Translate(u"Send"), u"Senden");
    EXPECT_EQ(Translate(u"Yes"), u"Ja");
    EXPECT_EQ(Translate(u"File not found!"), u"Datei nicht gefunden!");
    EXPECT_NE(Translate(u"About %s").find(u"%s"), std::u16string::npos);
    // The main window's own texts come from the same file.
    EXPECT_EQ(Translate(u"Starts with:"), u"Beginnt mit:");
    EXPECT_EQ(Translate(u"Filter"), u"Filtern");
    EXPECT_EQ(Translate(u"Online Help"), u"Online-Hilfe");
}

}  // namespace
}  // namespace pelmark
