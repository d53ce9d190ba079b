// The main window as a Linux desktop program: the keys the desktop's programs answer to
// and the smallest size that keeps every control whole.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "shell/app_form.h"
#include "shell/result_view.h"
#include "support/recording_desktop.h"
#include "support/run_wait.h"

namespace pelmark {
namespace {

class DesktopHabits : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        form.updateCheckTick = [] {};
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    void TearDown() override {
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    }

    QString WriteFile(const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    void LoadAndFilter(const QByteArray& bytes) {
        form.DosyaYukle(WriteFile("log.txt", bytes));
        form.ButtonStart->click();
        testing::WaitForRunEnd(form);
        ASSERT_TRUE(desktop.messages.empty());
    }

    // Presses `key` in `control` and returns the popup that is open afterwards. A context
    // menu that runs its own loop is read, and closed, from inside that loop.
    QWidget* PopupAfter(QWidget* control, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        form.activateWindow();  // a closed popup may leave no window active
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &form; }));
        control->setFocus();
        QWidget* seen = nullptr;
        QTimer::singleShot(0, [&] {
            seen = QApplication::activePopupWidget();
            if (seen) popupPlace = seen->pos();
            if (seen) seen->close();
        });
        QTest::keyClick(control, key, modifiers);
        QApplication::processEvents();
        return seen;
    }

    QTemporaryDir dir;
    testing::RecordingDesktop desktop;
    TAppForm form{nullptr, false};
    QPoint popupPlace;
};

TEST_F(DesktopHabits, F10AndTheMenuTitlesAccessKeysOpenTheMenus) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QMenu* opens;
    } const cases[] = {
        {Qt::Key_F10, Qt::NoModifier, form.File1},
        {Qt::Key_F, Qt::AltModifier, form.File1},
        {Qt::Key_E, Qt::AltModifier, form.Encoding1},
        {Qt::Key_H, Qt::AltModifier, form.Help1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opens->title().toStdString());
        for (QWidget* focus : std::initializer_list<QWidget*>{form.Edit1, form.ButtonStart}) {
            focus->setFocus();
            QTest::keyClick(focus, c.key, c.modifiers);
            EXPECT_EQ(QApplication::activePopupWidget(), c.opens);
            if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        }
    }
}

TEST_F(DesktopHabits, ShiftF10OpensTheFocusedControlsContextMenuAtItsCaret) {
    LoadAndFilter("first line\nsecond line\nthird line\n");
    ResultView* view = form.SynEdit1;
    view->SetCaret({1, 7});
    ASSERT_EQ(PopupAfter(view, Qt::Key_F10, Qt::ShiftModifier), form.PopupMenu1);
    const QRect caret = view->CaretRect();
    EXPECT_EQ(popupPlace, view->viewport()->mapToGlobal(caret.center()));
    // The caret sits at column 7 of the second line.
    EXPECT_EQ(caret.top(), view->LineHeight());
    EXPECT_GT(caret.left(), view->GutterWidth());

    // A text field opens its own menu (undo, cut, copy, paste) the same way.
    QWidget* fieldMenu = PopupAfter(form.EditContains, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_NE(fieldMenu, nullptr);
    EXPECT_NE(fieldMenu, form.PopupMenu1);
}

TEST_F(DesktopHabits, EnterInThePathOrACriterionFieldPressesFilterWhenItIsEnabled) {
    int presses = 0;
    QObject::connect(form.ButtonStart, &QPushButton::clicked, [&] { ++presses; });
    QTest::keyClick(form.Edit1, Qt::Key_Return);
    EXPECT_EQ(presses, 0);  // nothing opened yet: "Filter" is disabled

    form.DosyaYukle(WriteFile("log.txt", "one\ntwo\n"));
    int expected = 0;
    for (QLineEdit* field : {form.Edit1, form.EditStartsWith, form.EditEndsWith, form.EditContains,
                             form.EditLacks, form.EditRegex}) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(field, key);
            testing::WaitForRunEnd(form);
            EXPECT_EQ(presses, ++expected) << field->objectName().toStdString();
        }
    }
    EXPECT_EQ(form.StatusPanelText(1), "Lines: 2 / 2");
    EXPECT_TRUE(desktop.messages.empty());
}

/// What is cut or squeezed of `control` in `window`: the part its window does not show,
/// or the size it has below the one it asks for.
std::string Cut(QWidget* window, QWidget* control) {
    if (!control->isVisible()) return "hidden";
    const QRect place(control->mapTo(window, QPoint(0, 0)), control->size());
    if (!window->rect().contains(place)) return "cut by the window";
    const QWidget* parent = control->parentWidget();
    if (parent != window && !parent->rect().contains(control->geometry()))
        return "cut by its parent";
    const QSize wanted = control->minimumSizeHint().expandedTo(control->minimumSize());
    if (control->width() < wanted.width() || control->height() < wanted.height()) return "squeezed";
    return {};
}

TEST_F(DesktopHabits, AtItsSmallestTheWindowKeepsEveryControlWhole) {
    // Lines wider than the view, and more of them than it shows: both scroll bars appear.
    QByteArray lines;
    for (int i = 0; i < 40; ++i) lines += QByteArray(120, 'x') + '\n';
    LoadAndFilter(lines);

    form.resize(1, 1);
    QApplication::processEvents();
    const QSize smallest = form.size();
    EXPECT_EQ(smallest, form.minimumSize());
    EXPECT_LT(smallest.width(), 684);
    EXPECT_LT(smallest.height(), 473);

    const std::pair<const char*, QWidget*> controls[] = {
        {"Label1", form.Label1},
        {"Edit1", form.Edit1},
        {"Button1", form.Button1},
        {"Label7", form.Label7},
        {"EditStartsWith", form.EditStartsWith},
        {"CheckBox3", form.CheckBox3},
        {"Label6", form.Label6},
        {"EditEndsWith", form.EditEndsWith},
        {"CheckBox4", form.CheckBox4},
        {"Label9", form.Label9},
        {"EditContains", form.EditContains},
        {"CheckBox5", form.CheckBox5},
        {"Label10", form.Label10},
        {"EditLacks", form.EditLacks},
        {"CheckBox6", form.CheckBox6},
        {"Label2", form.Label2},
        {"EditRegex", form.EditRegex},
        {"CheckBox2", form.CheckBox2},
        {"SynEdit1", form.SynEdit1},
        {"its horizontal scroll bar", form.SynEdit1->horizontalScrollBar()},
        {"its vertical scroll bar", form.SynEdit1->verticalScrollBar()},
        {"ButtonStart", form.ButtonStart},
        {"ButtonSave", form.ButtonSave},
        {"StatusPanel0", form.StatusPanel0},
        {"StatusPanel1", form.StatusPanel1},
    };
    std::vector<std::string> cuts;
    for (const auto& [name, control] : controls) {
        if (std::string cut = Cut(&form, control); !cut.empty())
            cuts.push_back(name + (": " + cut));
    }
    EXPECT_EQ(cuts, std::vector<std::string>());

    // One whole line of the view, both buttons at their designed size, both status panels
    // clear of the size grip, every menu title in the bar.
    EXPECT_GE(form.SynEdit1->viewport()->height(), form.SynEdit1->LineHeight());
    for (QPushButton* button : {form.ButtonStart, form.ButtonSave})
        EXPECT_EQ(button->size(), QSize(182, 30));
    const auto* grip = form.StatusBar1->findChild<QSizeGrip*>();
    ASSERT_NE(grip, nullptr);
    EXPECT_LT(form.StatusPanel1->geometry().right(), grip->geometry().left());
    EXPECT_GE(form.StatusPanel1->width(), 50);
    for (QAction* title : form.menuBar()->actions()) {
        EXPECT_TRUE(form.menuBar()->rect().contains(form.menuBar()->actionGeometry(title)))
            << title->text().toStdString();
    }
}

}  // namespace
}  // namespace pelmark
