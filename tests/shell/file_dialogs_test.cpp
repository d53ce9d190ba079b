// The main window's open and save dialogs: Qt's texts in them in the user's language,
// what they leave behind (files, completion lists), how Qt's widget dialog shows a
// folder, and which name the open dialog hands to the window.
#include "shell/file_dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <functional>
#include <memory>

#include "shell/app_form.h"
#include "shell/qt_translation.h"
#include "support/recording_desktop.h"
#include "support/run_wait.h"

namespace pelmark {
namespace {

QStringList EverythingUnder(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    return found;
}

TEST(FileDialogs, NothingOfTheirStateIsStored) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("QT_QPA_PLATFORMTHEME");
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(DIALOG_STATE_PROBE, {});
    ASSERT_TRUE(probe.waitForFinished(60000)) << probe.errorString().toStdString();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    // Named in the message, so that a file found there says where it came from.
    EXPECT_EQ(EverythingUnder(home.path()).join(u' ').toStdString(), "");
}

TEST(QtTranslation, QtsOwnTextsFollowTheUsersLanguage) {
    struct Case {
        const char* locale;
        const char* yes;  ///< Qt's standard "Yes" button; empty: no translation to load
    } const cases[] = {
        {"de_DE", "&Ja"},
        {"it_IT", "&Sì"},
        {"pl_PL", "&Tak"},
        {"C", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        const std::unique_ptr<QTranslator> translation = LoadQtTranslation(QLocale(c.locale));
        ASSERT_EQ(translation != nullptr, *c.yes != 0);
        if (!translation) continue;
        EXPECT_EQ(translation->translate("QPlatformTheme", "&Yes"), QString::fromUtf8(c.yes));
        // The overwrite question of the save dialog.
        EXPECT_NE(
            translation->translate("QFileDialog", "%1 already exists.\nDo you want to replace it?"),
            QString());
    }
}

TEST(FileDialogs, TheWidgetDialogShowsItsColumnsWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"notes.txt", "archive.tar.gz", "table.csv", "page.html"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(11500, 'x'));  // a size with a fraction: "11.2 KiB"
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));

    for (const char* locale : {"en_US", "de_DE"}) {
        SCOPED_TRACE(locale);
        const std::unique_ptr<QTranslator> translation = LoadQtTranslation(QLocale(locale));
        if (translation) QCoreApplication::installTranslator(translation.get());
        const std::unique_ptr<QFileDialog> dialog(CreateFileDialog(nullptr));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setViewMode(QFileDialog::Detail);
        dialog->setDirectory(dir.path());
        bool checked = false;
        QTimer::singleShot(0, [&] {
            // The item view's public face: QTreeView hides the size hint of a column.
            const QAbstractItemView* view = dialog->findChild<QTreeView*>("treeView");
            if (view) {
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return view->model()->rowCount(view->rootIndex()) == 5; }, 10000));
                QApplication::processEvents();
                const QHeaderView* header = static_cast<const QTreeView*>(view)->header();
                for (int column = 0; column < header->count(); ++column) {
                    EXPECT_GE(header->sectionSize(column), view->sizeHintForColumn(column))
                        << "column " << column;
                }
                EXPECT_LE(header->length(), view->viewport()->width());
                checked = true;
            }
            dialog->reject();
        });
        dialog->exec();
        EXPECT_TRUE(checked);
        if (translation) QCoreApplication::removeTranslator(translation.get());
    }
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        form.updateCheckTick = [] {};
    }

    QString WriteFile(const QString& name) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return file.fileName();
    }

    // Runs `command`, which shows a file dialog modally, and types `text` followed by Enter
    // into the dialog's name field once it shows; with `listOpen`, Enter waits until the
    // field's completion list is on the screen. Returns whether a dialog showed.
    bool TypeIntoDialog(const QString& text, const std::function<void()>& command,
                        bool listOpen = false) {
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            shown = true;
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (!name) {
                dialog->reject();
                return;
            }
            // Typed as a user types: into the focused field of the active dialog.
            dialog->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
            name->setFocus();
            name->clear();
            QTest::keyClicks(name, text);
            if (listOpen) {
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return name->completer() && name->completer()->popup()->isVisible(); },
                    10000));
            }
            QTest::keyClick(name, Qt::Key_Return);
            if (dialog->isVisible()) dialog->reject();  // not accepted: do not hang
        });
        command();
        return shown;
    }

    QTemporaryDir dir;
    testing::RecordingDesktop desktop;
    TAppForm form{nullptr, false};
};

TEST_F(DialogTest, OpenAddsTheDefaultExtensionOnlyWhenTheTypedNameDoesNotExist) {
    const QString makefile = WriteFile("Makefile");
    struct Case {
        QString typed;
        QString opened;
    } const cases[] = {
        {makefile, makefile},
        {dir.filePath("notes"), dir.filePath("notes.txt")},
        {dir.filePath("server.log"), dir.filePath("server.log")},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(TypeIntoDialog(c.typed, [&] { form.Button1Click(); }));
        EXPECT_EQ(form.Edit1->text(), c.opened) << c.typed.toStdString();
        EXPECT_TRUE(form.ButtonStart->isEnabled());
    }
    EXPECT_TRUE(desktop.messages.empty());
}

TEST_F(DialogTest, NoCompletionListStaysAfterTheDialogCloses) {
    // Names that share a prefix and pass both dialogs' filters, so that each has
    // completions to offer.
    WriteFile("access.txt");
    WriteFile("accounts.txt");
    form.DosyaYukle(WriteFile("input.txt"));
    form.ButtonStartClick();
    testing::WaitForRunEnd(form);
    ASSERT_TRUE(form.ButtonSave->isEnabled());

    const std::pair<const char*, std::function<void()>> dialogs[] = {
        {"open", [&] { form.Button1Click(); }},
        {"save", [&] { form.ButtonSaveClick(); }},
    };
    auto expectNoPopup = [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            EXPECT_FALSE(window->isVisible() && window->windowType() == Qt::Popup)
                << window->metaObject()->className();
        }
    };
    for (const auto& [name, command] : dialogs) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(TypeIntoDialog(dir.filePath("acc"), command, true));
        expectNoPopup();
        // A folder's listing may still arrive from another thread after the dialog closed.
        QTest::qWait(300);
        expectNoPopup();
    }
}

}  // namespace
}  // namespace pelmark
