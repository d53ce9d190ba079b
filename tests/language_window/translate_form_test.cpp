// The language window under the offscreen platform: the sorted list with its flags, the
// credit box, OK with and without a change, No, Yes with the restart, and Escape.
#include "localisation/translate_form.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <vector>

#include "localisation/restart_script.h"
#include "support/recording_desktop.h"
#include "support/test_folder.h"

namespace pelmark {
namespace {

// The entries in the order the list shows them, for comparing the whole list at once.
QStringList Items(const QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items.append(list->itemText(i));
    return items;
}

/// A program folder with language files of every kind the window meets.
class TranslateFormTest : public ::testing::Test {
protected:
    // Each file covers one way of reading the credit line: several names with stray blanks and a
    // tab, no credit line at all, bytes that are not UTF-8, a single name, and an empty line. The
    // small "d" of dutch is there for the sorting test.
    TranslateFormTest() {
        folder_.Write("Languages/German.lang.txt",
                      "{OK}Jawohl\n{INFO:Translated By} Anna Schmidt, Bert Braun ,\tCarl \n");
        folder_.Write("Languages/Klingon.lang.txt", "{OK}Qapla'\n");
        folder_.Write("Languages/Broken.lang.txt", "{INFO:Translated By}\xff\n");
        folder_.Write("Languages/dutch.lang.txt", "{INFO:Translated By}Daan\n");
        folder_.Write("Languages/Abkhazian.lang.txt", "{INFO:Translated By}\n");
        ::mkdir((folder_ / "data").c_str(), 0755);
    }

    // Everything the window takes from outside, pointed at the temporary folder. Without an
    // argument there is no current language, and the window then selects English.
    LanguageWindowEnvironment Environment(const QString& current = QString()) {
        LanguageWindowEnvironment environment;
        environment.languagesFolder = QString::fromStdString(folder_ / "Languages");
        // In the order a folder listing might give them.
        environment.languageFiles = {
            QStringLiteral("Klingon.lang.txt"), QStringLiteral("German.lang.txt"),
            QStringLiteral("dutch.lang.txt"), QStringLiteral("Broken.lang.txt"),
            QStringLiteral("Abkhazian.lang.txt")};
        environment.currentLanguageName = current;
        environment.dataFolder = folder_ / "data/";
        // The space makes the restart script depend on correct quoting.
        environment.programPath = "/opt/My Apps/pelmark";
        environment.host = QStringLiteral("127.0.0.1:8123");
        // The prefix makes it visible which texts went through translation: a text without "T:"
        // was set directly.
        environment.translate = [](const QString& english) {
            return QStringLiteral("T:") + english;
        };
        // The lambda keeps a pointer to the fixture, so a window must not outlive the test that
        // made it.
        environment.setLanguageFile = [this](const QString& name) { stored_.push_back(name); };
        return environment;
    }

    /// A window whose outside world is recorded instead of reached.
    std::unique_ptr<TTranslateForm> Form(const LanguageWindowEnvironment& environment) {
        auto form = std::make_unique<TTranslateForm>(environment);
        // Records the question as "caption|message|button captions". The answer is read when the
        // question is asked, so a test may set answer_ after the window has been created.
        form->askRestart = [this](const QString& message, const QString& caption,
                                  const QStringList& captions) {
            questions_.push_back(caption + u'|' + message + u'|' + captions.join(u','));
            return answer_;
        };
        form->startScript = [this](const QString& script, const QString& folder) {
            started_.push_back(script + u'|' + folder);
        };
        form->processMessages = [] {};
        // Counts the request instead of quitting, which would end the test run itself.
        form->endApplication = [this] { ++ended_; };
        return form;
    }

    // Selects an entry as a user would and then runs the change handler directly, so the tests do
    // not depend on which signal of the combo box the window listens to. The entry must match
    // exactly: for an unknown text findText returns -1, which clears the selection.
    void Choose(TTranslateForm& form, const QString& entry) {
        form.ComboBox1->setCurrentIndex(form.ComboBox1->findText(entry, Qt::MatchExactly));
        form.ComboBox1Change();
    }

    bool ScriptWritten() const { return testing::Exists(folder_ / "data/start.sh"); }

    testing::TestFolder folder_;
    // No is the default, so a question a test did not expect does not set off the restart.
    QMessageBox::StandardButton answer_ = QMessageBox::No;
    // The texts of the messages shown so far, oldest first. An empty result means that nothing was
    // reported to the user.
    std::vector<QString> Failures() const {
        std::vector<QString> texts;
        for (const auto& message : desktop_.messages) texts.push_back(message.text);
        return texts;
    }
    testing::RecordingDesktop desktop_;
    std::vector<QString> stored_, questions_, started_;
    // A reference and not a copy, so it also shows addresses opened after the fixture was built.
    // It is declared after desktop_, the object it refers to.
    const std::vector<QString>& addresses_ = desktop_.addresses;
    int ended_ = 0;
};

TEST_F(TranslateFormTest, CreationTranslatesSortsTheListAndSelectsTheCurrentLanguage) {
    // The current language is given by its entry name, without the .lang.txt ending.
    const auto form = Form(Environment(QStringLiteral("German")));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("T:Language"));
    EXPECT_EQ(form->Label1->text(), QStringLiteral("T:User Interface Language:"));
    EXPECT_EQ(form->Label2->text(), QStringLiteral("T:Translated by:"));
    EXPECT_EQ(form->Button1->text(), QStringLiteral("T:OK"));
    EXPECT_EQ(form->Label3->text(), QStringLiteral("T:Contribute to Translation"));
    EXPECT_EQ(form->Label3->toolTip(), QStringLiteral("https://127.0.0.1:8123/translation/"));
    EXPECT_EQ(form->Copy1->text(), QStringLiteral("T:Copy"));
    EXPECT_EQ(form->SelectAll1->text(), QStringLiteral("T:Select All"));
    EXPECT_EQ(form->size(), QSize(622, 227));

    // Alphabetical without regard to case; the built-in English is always there.
    EXPECT_EQ(Items(form->ComboBox1),
              (QStringList{"Abkhazian", "Broken", "dutch", "English", "German", "Klingon"}));
    EXPECT_EQ(form->ComboBox1->currentText(), QStringLiteral("German"));
    EXPECT_EQ(form->OpeningLanguage, QStringLiteral("German"));
    // The credit line is split at its commas and each name is trimmed, so " Bert Braun " and
    // "\tCarl " lose their blanks and the tab.
    EXPECT_EQ(form->RichEdit1->toPlainText(), QStringLiteral("Anna Schmidt\nBert Braun\nCarl"));
}

TEST_F(TranslateFormTest, WithoutLanguagesOnlyEnglishWhichOkClosesWithoutAsking) {
    LanguageWindowEnvironment environment = Environment(QStringLiteral("German"));
    environment.languageFiles.clear();
    const auto form = Form(environment);
    EXPECT_EQ(Items(form->ComboBox1), QStringList{"English"});
    // OK compares the selection with this value. It has to be the entry really selected, English,
    // and not the requested German, or closing an untouched window would ask for a restart.
    EXPECT_EQ(form->OpeningLanguage, QStringLiteral("English"));  // no entry named German
    EXPECT_EQ(form->RichEdit1->toPlainText(), QStringLiteral("Korvane"));
    form->show();
    form->Button1->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(questions_.empty());
}

TEST_F(TranslateFormTest, FlagsFollowTheEntryTextExactly) {
    // An entry leads to an index in the picture list, and the index to the picture's name: German
    // gives 2, and 2 gives "de". A text that is not known, including one that differs only in
    // case, gives 0 and the neutral picture "xx".
    struct Case {
        const char* entry;
        int index;
        const char* picture;
    };
    const Case cases[] = {
        {"English", 1, "english"},
        {"German", 2, "de"},
        {"Turkish", 4, "tr"},
        {"ChineseTraditional", 9, "tw"},
        {"PortuguesePortugal", 22, "pt"},
        {"Slovak", 30, "sk"},
        {"Abkhazian", 35, "ab"},
        {"Klingon", 0, "xx"},
        {"german", 0, "xx"},
        {"", 0, "xx"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FlagIndex(QString::fromLatin1(c.entry)), c.index) << c.entry;
        EXPECT_EQ(LanguagePictureName(c.index), QString::fromLatin1(c.picture)) << c.entry;
    }
    // Every picture of the list is there, at 16 x 16, except the main window's "flag".
    for (int index = 0; index < 36; ++index) {
        const QIcon picture = LanguagePicture(LanguagePictureName(index));
        // Index 34 keeps its place in the list so that the later numbers stay right, but it has no
        // picture for this window.
        if (index == 34) {
            EXPECT_TRUE(picture.isNull());
            continue;
        }
        ASSERT_FALSE(picture.isNull()) << LanguagePictureName(index).toStdString();
        EXPECT_EQ(picture.pixmap(16, 16).size(), QSize(16, 16));
    }
    // The ending is matched with its case, so a file name in capitals gives no entry. A doubled
    // ending is removed completely, not just once.
    EXPECT_EQ(LanguageEntry(QStringLiteral("GERMAN.LANG.TXT")), QString());
    EXPECT_EQ(LanguageEntry(QStringLiteral("a.lang.txt.lang.txt")), QStringLiteral("a"));
}

TEST_F(TranslateFormTest, CreditBoxFollowsTheSelection) {
    const auto form = Form(Environment());
    EXPECT_EQ(form->ComboBox1->currentText(), QStringLiteral("English"));
    EXPECT_EQ(form->RichEdit1->toPlainText(), QStringLiteral("Korvane"));
    struct Case {
        const char* entry;
        const char* credit;
    };
    // The cases run in sequence on one window, so each also shows that the previous credit was
    // replaced. A file without the credit line shows the key without its braces, while a file that
    // cannot be decoded shows nothing.
    const Case cases[] = {
        {"German", "Anna Schmidt\nBert Braun\nCarl"},
        {"Klingon", "INFO:Translated By"},  // no credit line: the key
        {"Broken", ""},                     // not UTF-8: empty, no message
        {"Abkhazian", ""},                  // an empty credit line
        {"dutch", "Daan"},
        {"English", "Korvane"},
    };
    for (const Case& c : cases) {
        Choose(*form, QString::fromLatin1(c.entry));
        EXPECT_EQ(form->RichEdit1->toPlainText(), QString::fromLatin1(c.credit)) << c.entry;
    }
    EXPECT_TRUE(Failures().empty());
    // Trimming removes control characters as well as blanks: "\x01 c\t" becomes "c". The comma at
    // the end starts one more line, which is empty.
    EXPECT_EQ(CreditLines(QStringLiteral(" a ,b,\x01 c\t,")), (QStringList{"a", "b", "c", ""}));

    // Copy takes only what is selected, so Select All has to come first. English was the last case
    // above, hence the text expected on the clipboard.
    form->SelectAll1->trigger();
    form->Copy1->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Korvane"));
}

TEST_F(TranslateFormTest, OkWithTheOpeningLanguageClosesWithoutAsking) {
    const auto form = Form(Environment(QStringLiteral("German")));
    form->show();
    // Moves away and back again, so this fails if the window remembers that something was changed
    // instead of comparing the final choice.
    Choose(*form, QStringLiteral("Klingon"));
    Choose(*form, QStringLiteral("German"));  // only the final choice counts
    form->Button1->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(questions_.empty());
    EXPECT_TRUE(stored_.empty());
    EXPECT_FALSE(ScriptWritten());
}

TEST_F(TranslateFormTest, NoKeepsTheWindowOpenAndChangesNothing) {
    const auto form = Form(Environment(QStringLiteral("German")));
    form->show();
    Choose(*form, QStringLiteral("English"));
    answer_ = QMessageBox::No;
    form->Button1->click();
    // Exactly one question, with the caption, the message and both button captions translated.
    EXPECT_EQ(questions_,
              (std::vector<QString>{"T:Confirmation|T:Restart Application?|T:Yes,T:No"}));
    EXPECT_TRUE(form->isVisible());
    // The new selection is kept after No, so the user can press OK again or pick another entry.
    EXPECT_EQ(form->ComboBox1->currentText(), QStringLiteral("English"));
    EXPECT_TRUE(stored_.empty());
    EXPECT_FALSE(ScriptWritten());
    EXPECT_TRUE(started_.empty());
    EXPECT_EQ(ended_, 0);
}

TEST_F(TranslateFormTest, YesStoresTheChoiceWritesAndStartsTheScriptAndEnds) {
    const auto form = Form(Environment(QStringLiteral("German")));
    Choose(*form, QStringLiteral("English"));
    answer_ = QMessageBox::Yes;
    form->Button1->click();
    // The stored name is the entry plus the ending, even for English, which has no file in the
    // folder.
    EXPECT_EQ(stored_, (std::vector<QString>{"English.lang.txt"}));
    const std::string script = folder_ / "data/start.sh";
    EXPECT_EQ(testing::ReadBytes(script), RestartScriptText("/opt/My Apps/pelmark"));
    // The script is started with the data folder as its second argument, written with the trailing
    // slash it has in the environment.
    EXPECT_EQ(started_,
              (std::vector<QString>{QString::fromStdString(script + "|" + (folder_ / "data/"))}));
    EXPECT_EQ(ended_, 1);
    EXPECT_TRUE(Failures().empty());
}

TEST_F(TranslateFormTest, AScriptThatCannotBeWrittenIsReportedAndTheProgramGoesOn) {
    LanguageWindowEnvironment environment = Environment(QStringLiteral("German"));
    // This folder does not exist, so writing the script fails after the user has answered Yes.
    environment.dataFolder = folder_ / "missing/";
    const auto form = Form(environment);
    form->show();
    Choose(*form, QStringLiteral("dutch"));
    answer_ = QMessageBox::Yes;
    form->Button1->click();
    ASSERT_EQ(Failures().size(), 1u);
    EXPECT_TRUE(Failures()[0].startsWith(QStringLiteral("Cannot create file \"")));
    // Without a script nothing would bring the program back, so neither the start nor the end of
    // the program may follow. The window stays open with the message shown once.
    EXPECT_TRUE(started_.empty());
    EXPECT_EQ(ended_, 0);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(TranslateFormTest, EscapeClosesFromEachControlWithoutChangingAnything) {
    // A new window for each control, because Escape closes it. Each control receives key presses
    // itself, so the key has to work from all three.
    for (int which = 0; which < 3; ++which) {
        const auto form = Form(Environment(QStringLiteral("German")));
        form->show();
        // An unsaved change is pending, which Escape must drop without a question.
        Choose(*form, QStringLiteral("Klingon"));
        QWidget* controls[] = {form->ComboBox1, form->RichEdit1, form->Button1};
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Sent straight to the control, so the result does not depend on which widget has the
        // focus.
        QApplication::sendEvent(controls[which], &escape);
        EXPECT_FALSE(form->isVisible()) << which;
    }
    EXPECT_TRUE(questions_.empty());
    EXPECT_TRUE(stored_.empty());
    EXPECT_FALSE(ScriptWritten());
}

TEST_F(TranslateFormTest, ContributeLinkOpensTheTranslationPage) {
    const auto form = Form(Environment());
    const QPoint inside(5, 5);
    // The release alone opens the page; no press is sent before it. At a release the left button
    // is the one that changed, and no button is held any more, hence LeftButton followed by
    // NoButton.
    QMouseEvent release(QEvent::MouseButtonRelease, inside, form->Label3->mapToGlobal(inside),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(form->Label3, &release);
    EXPECT_EQ(addresses_, (std::vector<QString>{"https://127.0.0.1:8123/translation/"}));
}

TEST_F(TranslateFormTest, YesStartsTheProgramAgainThroughTheShellInTheDataFolder) {
    // The "program" notes the folder it was started in.
    const std::string program =
        folder_.Write("bin/pelmark", "#!/bin/sh\npwd > \"" + (folder_ / "restarted") + "\"\n");
    // The shell script starts this file by its path, so it must be executable.
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    LanguageWindowEnvironment environment = Environment(QStringLiteral("German"));
    environment.programPath = program;
    const auto form = Form(environment);
    // Replaces the recording version from Form. The end of the application is still only counted,
    // so the test process lives on to see the result.
    form->startScript = StartRestartScript;  // the real detached start
    Choose(*form, QStringLiteral("dutch"));
    answer_ = QMessageBox::Yes;
    form->Button1->click();
    EXPECT_EQ(ended_, 1);
    // The script waits a second before it starts the program; allow it plenty of time.
    for (int i = 0; i < 200 && !testing::Exists(folder_ / "restarted"); ++i) ::usleep(50000);
    // pwd prints the folder without a trailing slash, although the window was given one. The match
    // shows that the script ran in the data folder and passed it on to the program.
    EXPECT_EQ(testing::ReadBytes(folder_ / "restarted"), folder_ / "data" + "\n");
}

// Captions are handed out by button order, not by name, so a caller has to list them in the order
// in which the dialog takes its buttons.
TEST(MessageDialogWithCaptionsTest, ButtonsTakeTheCaptionsInTheirOrder) {
    auto dialog = CreateMessageDialogWithCaptions(
        QStringLiteral("Restart Application?"), QMessageBox::Question,
        QMessageBox::Yes | QMessageBox::No, QStringLiteral("Bestätigung"),
        {QStringLiteral("Ja"), QStringLiteral("Nein")});
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Bestätigung"));
    EXPECT_EQ(dialog->text(), QStringLiteral("Restart Application?"));
    EXPECT_EQ(dialog->icon(), QMessageBox::Question);
    EXPECT_EQ(dialog->button(QMessageBox::Yes)->text(), QStringLiteral("Ja"));
    EXPECT_EQ(dialog->button(QMessageBox::No)->text(), QStringLiteral("Nein"));
    // Without an OK button, Yes is the default.
    EXPECT_EQ(dialog->defaultButton(), dialog->button(QMessageBox::Yes));

    // Fewer captions than buttons: the rest keep their own; OK stays the default.
    dialog =
        CreateMessageDialogWithCaptions(QStringLiteral("m"), QMessageBox::Information,
                                        QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes,
                                        QStringLiteral("c"), {QStringLiteral("Y")});
    // The single caption goes to Yes although OK is named first in the flags: the order of the
    // flags does not matter.
    EXPECT_EQ(dialog->button(QMessageBox::Yes)->text(), QStringLiteral("Y"));
    EXPECT_NE(dialog->button(QMessageBox::Ok)->text(), QStringLiteral("Y"));
    EXPECT_EQ(dialog->defaultButton(), dialog->button(QMessageBox::Ok));
}

}  // namespace
}  // namespace pelmark
