// The main window offscreen: its start state, opening files, the filter run with its
// status texts and failures, saving, the Encoding menu and the commands of the menus.
#include "shell/app_form.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "filter/reading/input_encoding.h"
#include "shell/result_view.h"
#include "support/qt_print.h"
#include "support/recording_desktop.h"
#include "support/run_wait.h"

namespace pelmark {
namespace {

class AppFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        form.updateCheckTick = [] {};
    }

    QString WriteFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QStringList ViewLines() const {
        QStringList lines;
        const LineStore& store = form.SynEdit1->Lines();
        for (std::size_t i = 0; i < store.Count(); ++i) {
            lines << QString::fromStdU16String(store.Line(i));
        }
        return lines;
    }

    // Runs `command` while the next modal dialog is answered by `answer`; returns whether
    // a dialog appeared at all.
    bool WithModalAnswer(const std::function<void(QWidget*)>& answer,
                         const std::function<void()>& command) {
        bool shown = false;
        QTimer::singleShot(0, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                shown = true;
                answer(modal);
            }
        });
        command();
        QApplication::processEvents();
        return shown;
    }

    void Drop(QWidget* target, const QStringList& paths) {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
        data->setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        delete data;
    }

    std::vector<QWidget*> CriterionRow() const {
        return {form.Label2,       form.Label6,    form.Label7,         form.Label9,
                form.Label10,      form.EditRegex, form.EditStartsWith, form.EditEndsWith,
                form.EditContains, form.EditLacks, form.CheckBox2,      form.CheckBox3,
                form.CheckBox4,    form.CheckBox5, form.CheckBox6,      form.ButtonStart};
    }

    QTemporaryDir dir;
    testing::RecordingDesktop desktop;  // in place before the window is made
    TAppForm form;
};

TEST_F(AppFormTest, StartsLockedWithItsDesignState) {
    for (QWidget* widget : CriterionRow()) {
        EXPECT_FALSE(widget->isEnabled()) << widget->metaObject()->className();
    }
    EXPECT_FALSE(form.SynEdit1->isEnabled());
    EXPECT_FALSE(form.ButtonSave->isEnabled());
    EXPECT_TRUE(form.Edit1->isEnabled());
    EXPECT_TRUE(form.Button1->isEnabled());
    EXPECT_TRUE(form.Edit1->text().isEmpty());
    EXPECT_TRUE(form.StatusPanelText(0).isEmpty());
    EXPECT_TRUE(form.StatusPanelText(1).isEmpty());
    EXPECT_EQ(form.windowTitle(), "KORVANE - Pelmark");
    EXPECT_TRUE(form.AutoDetect1->isChecked());
    EXPECT_EQ(form.SelectedEncoding(), EncodingChoice::AutoDetect);
    EXPECT_TRUE(form.UpdateNotifications1->isChecked());
    EXPECT_FALSE(form.UpdateNotifications1->isEnabled());
    EXPECT_FALSE(form.Language1->isVisible());
    EXPECT_EQ(form.TimerChecker->isActive(), UpdateCheckBuilt());
    EXPECT_EQ(form.TimerChecker->interval(), 1000);
    EXPECT_EQ(form.Help2->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_TRUE(form.acceptDrops());
    EXPECT_EQ(form.SynEdit1->Settings().gutterMinDigits, 3);
    EXPECT_TRUE(desktop.messages.empty());
}

TEST_F(AppFormTest, TypingDoesNotUnlockButDosyaYukleDoes) {
    QTest::keyClicks(form.Edit1, "/some/typed/path");
    EXPECT_EQ(form.Edit1->text(), "/some/typed/path");
    for (QWidget* widget : CriterionRow()) EXPECT_FALSE(widget->isEnabled());

    form.EditContains->setText("kept");
    form.DosyaYukle("/no/such/file.txt");
    EXPECT_EQ(form.Edit1->text(), "/no/such/file.txt");
    EXPECT_EQ(form.Edit1->selectedText(), "/no/such/file.txt");
    for (QWidget* widget : CriterionRow()) EXPECT_TRUE(widget->isEnabled());
    EXPECT_EQ(form.EditContains->text(), "kept");
    EXPECT_FALSE(form.SynEdit1->isEnabled());  // only a run enables the view
    EXPECT_FALSE(form.ButtonSave->isEnabled());
}

TEST_F(AppFormTest, DroppedFilesGoThroughDosyaYukleInTurn) {
    const QString a = WriteFile("a.txt", "a");
    const QString b = WriteFile("b.txt", "b");
    const QString c = WriteFile("c.txt", "c");
    Drop(&form, {a, b, c});
    EXPECT_EQ(form.Edit1->text(), c);
    EXPECT_TRUE(form.ButtonStart->isEnabled());
    EXPECT_TRUE(form.StatusPanelText(0).isEmpty());  // no run starts

    // A drop on a text field reaches the window too, and a folder is taken like a file.
    Drop(form.EditRegex, {dir.path()});
    EXPECT_EQ(form.Edit1->text(), dir.path());
    EXPECT_TRUE(form.EditRegex->text().isEmpty());
}

TEST_F(AppFormTest, DroppedPathIsCutTo255Units) {
    const QString longPath = "/" + QString(299, QChar(u'x'));
    form.WMDropFiles({longPath});
    EXPECT_EQ(form.Edit1->text(), longPath.left(255));
}

TEST_F(AppFormTest, CommandLinePathIsTakenAsADroppedFile) {
    // A named pipe without a writer: opening it would hang, so the test shows that nothing
    // is read before "Filter".
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString longPath = "/" + QString(299, QChar(u'x'));
    const QString here = QDir::currentPath();
    struct Case {
        QStringList arguments;
        QString field;  // empty: the window stays locked
    } const cases[] = {
        {{}, {}},
        {{fifo}, fifo},
        {{"/no/such/file.log", "/second.log"}, "/no/such/file.log"},
        {{"--new-window", "", "-x", "/a.log"}, "/a.log"},
        {{"logs/../app.log"}, here + "/app.log"},
        {{longPath}, longPath.left(255)},
    };
    for (const Case& c : cases) {
        TAppForm fresh(nullptr, false);
        fresh.OpenFromCommandLine(c.arguments);
        EXPECT_EQ(fresh.Edit1->text(), c.field) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(fresh.ButtonStart->isEnabled(), !c.field.isEmpty())
            << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(fresh.StatusPanelText(0).isEmpty());
    }
    EXPECT_TRUE(desktop.messages.empty());
}

TEST_F(AppFormTest, WithoutTheUpdateCheckNothingStartsIt) {
    int ticks = 0;
    TAppForm quiet(nullptr, false);
    quiet.updateCheckTick = [&] { ++ticks; };
    QApplication::processEvents();
    EXPECT_FALSE(quiet.TimerChecker->isActive());
    EXPECT_FALSE(quiet.UpdateNotifications1->isEnabled());
    EXPECT_EQ(ticks, 0);
}

TEST_F(AppFormTest, RunShowsKeptLinesStatusAndCaretOnLineOne) {
    const QString path = WriteFile("log.txt", "alpha error\nbeta\nGamma ERROR\ndelta\nerror\n");
    form.DosyaYukle(path);
    form.EditContains->setText("error");
    form.ButtonStart->click();
    testing::WaitForRunEnd(form);

    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_EQ(ViewLines(), QStringList({"alpha error", "Gamma ERROR", "error"}));
    EXPECT_EQ(form.StatusPanelText(1), "Lines: 3 / 5");
    EXPECT_TRUE(form.StatusPanelText(0).startsWith("Elapsed Time: "));
    EXPECT_TRUE(form.StatusPanelText(0).endsWith(" sec"));
    EXPECT_TRUE(form.SynEdit1->isEnabled());
    EXPECT_TRUE(form.ButtonSave->isEnabled());
    EXPECT_EQ(form.SynEdit1->Caret(), TextPosition{});
    EXPECT_FALSE(form.SynEdit1->HasSelection());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Ticked, the criterion is compared as typed.
    form.CheckBox5->setChecked(true);
    form.EditContains->setText("ERROR");
    form.ButtonStart->click();
    testing::WaitForRunEnd(form);
    EXPECT_EQ(ViewLines(), QStringList({"Gamma ERROR"}));
    EXPECT_EQ(form.StatusPanelText(1), "Lines: 1 / 5");
}

TEST_F(AppFormTest, ARunGoesOnWhileTheWindowAnswersAndStopsOnStopOrEscape) {
    // A pipe that holds one line and stays open holds the run in place, so the window's
    // state during a run is seen without timing. The test keeps both ends, so opening never
    // waits for a peer and a write never meets a pipe the stopped run has closed.
    const QString fifo = dir.filePath("gate.fifo");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    form.show();  // Escape is a shortcut of the active window
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    for (const bool byEscape : {false, true}) {
        const int gate = ::open(fifo.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(gate, 0);
        ASSERT_EQ(::write(gate, "first\n", 6), 6);
        form.DosyaYukle(fifo);
        form.ButtonStart->click();
        QApplication::processEvents();
        ASSERT_TRUE(form.RunGoesOn());
        EXPECT_EQ(form.ButtonStart->text(), "Stop");
        EXPECT_TRUE(form.ButtonStart->isEnabled());
        for (QWidget* changesTheRun : std::initializer_list<QWidget*>{
                 form.Edit1, form.Button1, form.EditStartsWith, form.EditEndsWith,
                 form.EditContains, form.EditLacks, form.EditRegex, form.CheckBox2, form.CheckBox3,
                 form.CheckBox4, form.CheckBox5, form.CheckBox6, form.ButtonSave})
            EXPECT_FALSE(changesTheRun->isEnabled()) << changesTheRun->objectName().toStdString();
        EXPECT_FALSE(form.Encoding1->isEnabled());
        EXPECT_FALSE(form.Save1->isEnabled());
        EXPECT_TRUE(form.StatusPanelText(0).startsWith("Please wait..."))
            << form.StatusPanelText(0).toStdString();

        if (byEscape)
            QTest::keyClick(&form, Qt::Key_Escape);
        else
            form.ButtonStart->click();
        testing::WaitForRunEnd(form);
        EXPECT_FALSE(form.RunGoesOn());
        EXPECT_EQ(form.ButtonStart->text(), "Filter");
        EXPECT_TRUE(form.StatusPanelText(0).startsWith("Stopped after "))
            << form.StatusPanelText(0).toStdString();
        EXPECT_TRUE(form.StatusPanelText(0).endsWith(" sec"));
        EXPECT_TRUE(form.ButtonSave->isEnabled());
        EXPECT_TRUE(form.Edit1->isEnabled());
        EXPECT_TRUE(form.Encoding1->isEnabled());
        EXPECT_TRUE(desktop.messages.empty());
        ::close(gate);
    }
}

TEST_F(AppFormTest, EmptyFileGivesZeroCountsAndEnablesSave) {
    form.DosyaYukle(WriteFile("empty.txt", ""));
    form.ButtonStart->click();
    testing::WaitForRunEnd(form);
    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_EQ(form.StatusPanelText(1), "Lines: 0 / 0");
    EXPECT_TRUE(form.ButtonSave->isEnabled());
    EXPECT_EQ(form.SynEdit1->Lines().Count(), 0u);
}

struct FailedRun {
    const char* name;
    std::function<void(AppFormTest&, TAppForm&, const QString& dir)> setUp;
    std::function<QString(const QString& dir)> message;
    bool keepsPrevious;  ///< the failure comes before the view is cleared
};

TEST_F(AppFormTest, FailedRunsShowTheErrorBoxAndLeaveTheirState) {
    const QString good = WriteFile("good.txt", "one\ntwo\nthree\n");
    const QString badUtf8 = WriteFile("bad.txt", QByteArray("ok\n\xC3\x28\n", 6));
    // Each start position of the long line is within PCRE's limit, all of them far beyond.
    const QString tooHard = WriteFile("hard.txt", "7\n" + QByteArray("ab").repeated(20000) + "\n");
    const QString dirPath = QDir(dir.path()).absolutePath();
    const std::vector<FailedRun> cases = {
        {"missing file",
         [](AppFormTest&, TAppForm& f, const QString& d) { f.Edit1->setText(d + "/missing.txt"); },
         [](const QString& d) {
             return "Cannot open file \"" + d + "/missing.txt\". No such file or directory.";
         },
         true},
        {"folder", [](AppFormTest&, TAppForm& f, const QString& d) { f.Edit1->setText(d); },
         [](const QString& d) { return "Cannot open file \"" + d + "\". Is a directory."; }, true},
        {"invalid pattern",
         [good](AppFormTest&, TAppForm& f, const QString&) {
             f.Edit1->setText(good);
             f.EditRegex->setText("(");
         },
         [](const QString&) {
             return QString(
                 "Error in regular expression at offset 1: missing closing parenthesis.");
         },
         false},
        {"no mapping",
         [badUtf8](AppFormTest&, TAppForm& f, const QString&) {
             f.Edit1->setText(badUtf8);
             f.UTF81->trigger();
         },
         [](const QString&) {
             return QString(
                 "No mapping for the Unicode character exists in the target multi-byte code "
                 "page.");
         },
         false},
        {"step budget",
         [tooHard](AppFormTest&, TAppForm& f, const QString&) {
             f.Edit1->setText(tooHard);
             f.EditRegex->setText("(a|ab)*\\d");
         },
         [](const QString&) {
             return QString("The regular expression needs too many steps on line 2.");
         },
         false},
    };
    for (const FailedRun& run : cases) {
        SCOPED_TRACE(run.name);
        // A completed run first, to see what the failure keeps of it.
        form.DosyaYukle(good);
        form.EditRegex->clear();
        form.AutoDetect1->trigger();
        form.ButtonStart->click();
        testing::WaitForRunEnd(form);
        ASSERT_EQ(ViewLines(), QStringList({"one", "two", "three"}));
        desktop.messages.clear();

        run.setUp(*this, form, dirPath);
        form.ButtonStart->click();
        testing::WaitForRunEnd(form);
        ASSERT_EQ(desktop.messages.size(), 1u);
        EXPECT_EQ(desktop.messages[0].caption, "Pelmark");
        EXPECT_EQ(desktop.messages[0].text, run.message(dirPath));
        // Nothing says the run still goes on.
        EXPECT_EQ(form.StatusPanelText(0), "");
        EXPECT_EQ(form.StatusPanelText(1), "Lines: 3 / 3");
        EXPECT_TRUE(form.ButtonSave->isEnabled());
        EXPECT_TRUE(form.SynEdit1->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        if (run.keepsPrevious) {
            EXPECT_EQ(ViewLines(), QStringList({"one", "two", "three"}));
        } else {
            EXPECT_NE(ViewLines(), QStringList({"one", "two", "three"}));
        }
    }
}

TEST_F(AppFormTest, TheGutterShowsEachKeptLinesNumberInItsFile) {
    auto numbers = [this] {
        std::vector<std::int64_t> out;
        const LineStore& store = form.SynEdit1->Lines();
        for (std::size_t i = 0; i < store.Count(); ++i) out.push_back(store.Number(i));
        return out;
    };
    const int oneDigit = form.SynEdit1->GutterWidth();
    form.EditContains->setText("keep");
    {
        SCOPED_TRACE("file");
        QByteArray text;
        for (int i = 1; i <= 12000; ++i) text += i % 5000 == 0 ? "keep\n" : "drop\n";
        form.DosyaYukle(WriteFile("log.txt", text));
        form.ButtonStart->click();
        testing::WaitForRunEnd(form);
        EXPECT_EQ(numbers(), (std::vector<std::int64_t>{5000, 10000}));
        // The gutter fits the largest number, not the count of kept lines.
        EXPECT_GT(form.SynEdit1->GutterWidth(), oneDigit);
    }
    const QString fifo = dir.filePath("lines.fifo");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    {
        SCOPED_TRACE("pipe");
        // The writer opens once the run has opened its end, writes and closes: the end of
        // the pipe is the end of the input.
        std::thread writer([&] {
            const int end = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_CLOEXEC);
            if (end < 0) return;
            [[maybe_unused]] const auto written = ::write(end, "a\nkeep 2\nb\nkeep 4\n", 18);
            ::close(end);
        });
        form.DosyaYukle(fifo);
        form.ButtonStart->click();
        testing::WaitForRunEnd(form);
        writer.join();
        EXPECT_EQ(numbers(), (std::vector<std::int64_t>{2, 4}));
    }
    {
        SCOPED_TRACE("stopped");
        // Enough lines for the run to look past its sample, the pipe left open until the
        // run has been stopped.
        std::string text;
        for (int i = 1; i <= 600'000; ++i) text += i == 100'000 ? "keep\n" : "drop\n";
        std::promise<void> stopped;
        std::thread writer([&, done = stopped.get_future()]() mutable {
            sigset_t pipeSignal;  // a stopped run closes its end: the write fails instead
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            const int out = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_CLOEXEC);
            if (out < 0) return;
            [[maybe_unused]] const auto written = ::write(out, text.data(), text.size());
            done.wait();
            ::close(out);
        });
        form.DosyaYukle(fifo);
        form.ButtonStart->click();
        const bool shown =
            QTest::qWaitFor([&] { return form.SynEdit1->Lines().Count() == 1; }, 20'000);
        form.ButtonStart->click();  // "Stop"
        testing::WaitForRunEnd(form);
        stopped.set_value();
        writer.join();
        ASSERT_TRUE(shown);
        EXPECT_EQ(numbers(), (std::vector<std::int64_t>{100'000}));
    }
    {
        SCOPED_TRACE("failure");
        // A line the pattern gives up on, well past the lines read before it.
        QByteArray text = "drop\ndrop\n7\n" + QByteArray("drop\n").repeated(300'000);
        text += QByteArray("ab").repeated(20000) + "\n";
        form.DosyaYukle(WriteFile("hard.txt", text));
        form.EditContains->clear();
        form.EditRegex->setText("(a|ab)*\\d");
        form.ButtonStart->click();
        testing::WaitForRunEnd(form);
        ASSERT_EQ(desktop.messages.size(), 1u);
        EXPECT_EQ(numbers(), (std::vector<std::int64_t>{3}));
    }
}

TEST_F(AppFormTest, AViewThatCannotHoldTheLinesEndsTheRunWithItsFailure) {
    // The view's lines go to a file past its memory limit; here the folder for that file
    // cannot be made. The run must end failed, not go on with lines missing from the view.
    const QString good = WriteFile("good.txt", "one\ntwo\nthree\n");
    form.DosyaYukle(good);
    form.ButtonStart->click();
    testing::WaitForRunEnd(form);
    ASSERT_EQ(ViewLines(), QStringList({"one", "two", "three"}));

    const QByteArray cacheBefore = qgetenv("XDG_CACHE_HOME");
    const QString cache = good + "/cache";
    qputenv("XDG_CACHE_HOME", cache.toLocal8Bit());
    form.SynEdit1->SetMemoryLimit(1);
    form.ButtonStart->click();
    testing::WaitForRunEnd(form);
    qputenv("XDG_CACHE_HOME", cacheBefore);
    form.SynEdit1->SetMemoryLimit(LineStore::kDefaultMemoryLimit);

    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].text, "Cannot create file \"" + cache + "\". Not a directory.");
    EXPECT_EQ(form.StatusPanelText(0), "");
    EXPECT_EQ(form.StatusPanelText(1), "Lines: 3 / 3");
    EXPECT_TRUE(form.ButtonSave->isEnabled());
    EXPECT_TRUE(ViewLines().isEmpty());

    // The next run is a run like any other.
    desktop.messages.clear();
    form.ButtonStart->click();
    testing::WaitForRunEnd(form);
    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_EQ(ViewLines(), QStringList({"one", "two", "three"}));
    EXPECT_TRUE(form.StatusPanelText(0).startsWith("Elapsed Time: "));
}

TEST_F(AppFormTest, EncodingMenuIsOneRadioGroupThatDrivesTheRun) {
    form.UTF16LE1->trigger();
    EXPECT_TRUE(form.UTF16LE1->isChecked());
    EXPECT_FALSE(form.AutoDetect1->isChecked());
    EXPECT_EQ(form.SelectedEncoding(), EncodingChoice::Utf16Le);

    // UTF-16 LE without a mark is read as such only because the menu says so.
    const QString path = WriteFile("utf16.txt", QByteArray("a\0b\0\n\0c\0", 8));
    form.DosyaYukle(path);
    form.ButtonStart->click();
    testing::WaitForRunEnd(form);
    EXPECT_EQ(ViewLines(), QStringList({"ab", "c"}));

    const std::vector<std::pair<QAction*, EncodingChoice>> items = {
        {form.ANSI1, EncodingChoice::Ansi},
        {form.UTF81, EncodingChoice::Utf8},
        {form.UTF16BE1, EncodingChoice::Utf16Be},
        {form.AutoDetect1, EncodingChoice::AutoDetect}};
    for (const auto& [action, choice] : items) {
        action->trigger();
        EXPECT_EQ(form.SelectedEncoding(), choice) << action->text().toStdString();
        EXPECT_EQ(form.EncodingGroup->checkedAction(), action);
    }
}

TEST_F(AppFormTest, FileSaveBeforeARunBeepsAndOpensNoDialog) {
    const bool dialog =
        WithModalAnswer([](QWidget* modal) { modal->close(); }, [&] { form.Save1->trigger(); });
    EXPECT_FALSE(dialog);
    EXPECT_EQ(desktop.beeps, 1);
}

TEST_F(AppFormTest, SaveWritesTheResultWithDefaultExtension) {
    form.DosyaYukle(WriteFile("in.txt", "a\nskip\nb\nc"));
    form.EditLacks->setText("skip");
    form.ButtonStart->click();
    testing::WaitForRunEnd(form);

    const QString target = dir.filePath("result");  // no extension: txt is added
    const bool dialog = WithModalAnswer(
        [&](QWidget* modal) {
            auto* save = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(save, nullptr);
            save->selectFile(target);
            static_cast<QDialog*>(save)->accept();
        },
        [&] { form.Save1->trigger(); });
    testing::WaitForRunEnd(form);
    EXPECT_TRUE(dialog);
    EXPECT_EQ(desktop.beeps, 0);
    EXPECT_TRUE(desktop.messages.empty());
    QFile saved(target + ".txt");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("\xEF\xBB\xBF"
                                          "a\r\nb\r\nc"));
}

TEST_F(AppFormTest, SaveFailureShowsTheCreateMessage) {
    form.DosyaYukle(WriteFile("in.txt", "a"));
    form.ButtonStart->click();
    testing::WaitForRunEnd(form);
    const QString target = dir.filePath("no-folder/out.txt");
    WithModalAnswer(
        [&](QWidget* modal) {
            auto* save = qobject_cast<QFileDialog*>(modal);
            save->selectFile(target);
            static_cast<QDialog*>(save)->accept();
        },
        [&] { form.ButtonSave->click(); });
    testing::WaitForRunEnd(form);
    ASSERT_EQ(desktop.messages.size(), 1u);
    // How the dialog completes a name in a missing folder is its own business.
    EXPECT_TRUE(desktop.messages[0].text.startsWith("Cannot create file \"/"))
        << desktop.messages[0].text.toStdString();
    EXPECT_TRUE(
        desktop.messages[0].text.endsWith("/no-folder/out.txt\". No such file or directory."))
        << desktop.messages[0].text.toStdString();
}

TEST_F(AppFormTest, CopyWithoutSelectionLeavesTheClipboardAlone) {
    form.DosyaYukle(WriteFile("in.txt", "first\nsecond"));
    form.ButtonStart->click();
    testing::WaitForRunEnd(form);
    QApplication::clipboard()->setText("untouched");
    form.Copy1->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "untouched");

    form.SelectAll1->trigger();
    form.Copy1->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "first\nsecond");
}

TEST_F(AppFormTest, StatusBarShowsTwoFramedPanelsTheLastOneStretching) {
    form.show();
    for (const int width : {684, 1000}) {
        form.resize(width, form.height());
        QApplication::processEvents();
        SCOPED_TRACE(width);
        const QRect bar = form.StatusBar1->rect();
        EXPECT_GE(bar.height(), 19);
        for (QLabel* panel : {form.StatusPanel0, form.StatusPanel1}) {
            // A frame of its own divides it from its neighbour, and no part of it is cut.
            EXPECT_NE(panel->frameShape(), QFrame::NoFrame);
            EXPECT_GT(panel->frameWidth(), 0);
            EXPECT_TRUE(bar.contains(panel->geometry()))
                << panel->y() << " + " << panel->height() << " in " << bar.height();
            EXPECT_GE(panel->contentsRect().height(), panel->fontMetrics().height());
        }
        EXPECT_EQ(form.StatusPanel0->width(), 187);
        EXPECT_LT(form.StatusPanel0->geometry().right(), form.StatusPanel1->geometry().left());
        // The last panel reaches the size grip at the right edge.
        const auto* grip = form.StatusBar1->findChild<QSizeGrip*>();
        ASSERT_NE(grip, nullptr);
        EXPECT_LT(form.StatusPanel1->geometry().right(), grip->geometry().left());
        EXPECT_GT(form.StatusPanel1->geometry().right(), grip->geometry().left() - 12);
    }
}

TEST_F(AppFormTest, OnlineHelpOpensTheHelpPageOfTheProduct) {
    form.Help2->trigger();
    ASSERT_EQ(desktop.addresses.size(), 1u);
    EXPECT_TRUE(desktop.addresses[0].startsWith("http://"));
    EXPECT_TRUE(desktop.addresses[0].endsWith("/help/pelmark/"));

    desktop.onOpenAddress = [](const QString&) { throw std::runtime_error("no browser"); };
    form.Help2->trigger();
    EXPECT_TRUE(desktop.messages.empty());  // silent
}

// Reads what comes through `fd` (non-blocking), counting it in `total`, while the window
// handles its events, as long as `goOn` holds.
void DrainWhile(int fd, std::size_t& total, const std::function<bool()>& goOn) {
    char buffer[1 << 12];
    while (goOn()) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) total += static_cast<std::size_t>(got);
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

TEST_F(AppFormTest, SavingGoesOnInTheBackgroundShowsItsProgressAndCanBeGivenUp) {
    QByteArray text;
    for (int i = 0; i < 300'000; ++i) text += "line " + QByteArray::number(i) + "\n";
    form.DosyaYukle(WriteFile("in.txt", text));
    form.ButtonStart->click();
    testing::WaitForRunEnd(form);
    const QString finished = form.StatusPanelText(0);
    ASSERT_TRUE(finished.startsWith("Elapsed Time: "));

    // The save goes into a pipe the test holds: it waits whenever the pipe is full, so the
    // window's state during a save is seen without timing.
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(pipe[0], F_SETFL, O_NONBLOCK), 0);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite);
    form.SaveDialog1->setDefaultSuffix({});  // the pipe is named by its number alone
    const QString target = QString("/proc/self/fd/%1").arg(pipe[1]);
    WithModalAnswer(
        [&](QWidget* modal) {
            auto* save = qobject_cast<QFileDialog*>(modal);
            save->selectFile(target);
            static_cast<QDialog*>(save)->accept();
        },
        [&] { form.ButtonSave->click(); });
    ASSERT_TRUE(form.RunGoesOn());
    EXPECT_EQ(form.StatusPanelText(0), "Saving... 0%");
    EXPECT_EQ(form.ButtonStart->text(), "Stop");
    EXPECT_FALSE(form.ButtonSave->isEnabled());
    EXPECT_FALSE(form.Save1->isEnabled());
    EXPECT_FALSE(form.EditContains->isEnabled());

    // Some of the text let through, more than one buffer of the save: the progress moves
    // while the save waits for room in the pipe.
    std::size_t read = 0;
    DrainWhile(pipe[0], read, [&] { return read < (std::size_t{3} << 19); });
    while (form.StatusPanelText(0) == "Saving... 0%")
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(form.StatusPanelText(0).startsWith("Saving... "))
        << form.StatusPanelText(0).toStdString();
    EXPECT_TRUE(form.RunGoesOn());

    form.ButtonStart->click();  // "Stop"
    DrainWhile(pipe[0], read, [&] { return form.RunGoesOn(); });
    EXPECT_LT(read, std::size_t{3} << 20);  // given up at the next buffer
    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_EQ(form.StatusPanelText(0), finished);
    EXPECT_EQ(form.ButtonStart->text(), "Filter");
    EXPECT_TRUE(form.ButtonSave->isEnabled());
    EXPECT_TRUE(form.EditContains->isEnabled());
    ::close(pipe[0]);
    ::close(pipe[1]);
}

TEST_F(AppFormTest, AfterARunTheViewStaysWhereTheUserScrolledAndTheFocusComesBack) {
    // The run reads a pipe that a thread of the test fills in two parts: the first comes in
    // while the test scrolls, the second only once it has.
    const QString fifo = dir.filePath("lines.fifo");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "ended");
        const std::string word = stop ? "stopped " : "ended ";
        std::string first;
        for (int i = 0; i < 200'000; ++i) first += word + std::to_string(i) + "\n";
        std::promise<void> scrolled;
        std::thread writer([&, done = scrolled.get_future()]() mutable {
            sigset_t pipeSignal;  // a stopped run closes its end: the write fails instead
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            const int out = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_CLOEXEC);
            [[maybe_unused]] ssize_t written = ::write(out, first.data(), first.size());
            done.wait();
            written = ::write(out, "last\n", 5);
            ::close(out);
        });
        form.DosyaYukle(fifo);
        form.EditContains->setFocus();
        QTest::keyClick(form.EditContains, Qt::Key_Return);  // Enter presses "Filter"
        ASSERT_TRUE(form.RunGoesOn());
        // The lines of this run in view, not those of the one before.
        auto shown = [&] {
            const LineStore& lines = form.SynEdit1->Lines();
            return lines.Count() > 0 && lines.LineBytes(0).starts_with(word) &&
                   form.SynEdit1->verticalScrollBar()->maximum() >= 500;
        };
        while (!shown()) QApplication::processEvents(QEventLoop::AllEvents, 5);
        form.SynEdit1->verticalScrollBar()->setValue(500);
        if (stop) QTest::keyClick(&form, Qt::Key_Escape);
        scrolled.set_value();
        testing::WaitForRunEnd(form);
        writer.join();
        EXPECT_EQ(form.SynEdit1->Caret(), TextPosition{});
        EXPECT_EQ(form.SynEdit1->TopLine(), 500u);
        EXPECT_EQ(QApplication::focusWidget(), form.EditContains);
    }
}

TEST_F(AppFormTest, MenuShortcutsAndF5FilterAgain) {
    EXPECT_EQ(form.Load1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(form.Save1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    EXPECT_EQ(form.Exit1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_F5);  // no file yet: "Filter" is locked
    EXPECT_FALSE(form.RunGoesOn());
    form.DosyaYukle(WriteFile("in.txt", "a\nb\n"));
    form.EditContains->setText("b");
    QTest::keyClick(&form, Qt::Key_F5);
    testing::WaitForRunEnd(form);
    EXPECT_EQ(ViewLines(), QStringList({"b"}));
    EXPECT_EQ(form.StatusPanelText(1), "Lines: 1 / 2");
}

TEST_F(AppFormTest, ALargeCopyAsksFirstWithTheSize) {
    form.DosyaYukle(WriteFile("in.txt", "first\nsecond"));
    form.ButtonStart->click();
    testing::WaitForRunEnd(form);
    form.SynEdit1->SetCopyConfirmLimit(5);
    std::vector<std::uint64_t> asked;
    bool agree = false;
    form.confirmLargeCopy = [&](std::uint64_t bytes) {
        asked.push_back(bytes);
        return agree;
    };
    QApplication::clipboard()->setText("untouched");
    form.SelectAll1->trigger();
    form.Copy1->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "untouched");
    agree = true;
    form.Copy1->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "first\nsecond");
    EXPECT_EQ(asked, (std::vector<std::uint64_t>{12, 12}));
}

}  // namespace
}  // namespace pelmark
