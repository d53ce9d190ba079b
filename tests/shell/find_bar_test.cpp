// The find bar: Enter and Shift+Enter go to the next and the previous hit and wrap with a
// note, Escape closes it; a search through millions of lines goes in slices and Escape
// stops it; the window's keys and context menu reach it.
#include "shell/find_bar.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "shell/app_form.h"
#include "shell/result_view.h"
#include "support/qt_print.h"
#include "support/recording_desktop.h"

namespace pelmark {
namespace {

class FindBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(view);
        layout->addWidget(bar);
        window.resize(500, 300);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void Fill(const std::vector<std::string>& lines) {
        view->Begin();
        for (const std::string& line : lines) view->AppendUtf8(0, line);
        view->End();
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(bar->Text, static_cast<Qt::Key>(key), modifiers);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->Searching(); }, 20'000));
    }
    TextPosition Selected() const { return view->SelectionStart(); }

    QWidget window;
    ResultView* view = new ResultView(&window);
    FindBar* bar = new FindBar(*view, &window);
};

TEST_F(FindBarTest, NextAndPreviousSelectEachHitAndWrapWithANote) {
    Fill({"one ERR", "two", "err and err", "three"});
    bar->Open();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->Text->hasFocus());
    QTest::keyClicks(bar->Text, "err");
    Key(Qt::Key_Return);
    EXPECT_EQ(Selected(), (TextPosition{0, 4}));
    EXPECT_EQ(view->SelectionEnd(), (TextPosition{0, 7}));
    EXPECT_EQ(view->SelectedText(), "ERR");
    Key(Qt::Key_Return);
    EXPECT_EQ(Selected(), (TextPosition{2, 0}));
    Key(Qt::Key_Return);
    EXPECT_EQ(Selected(), (TextPosition{2, 8}));
    EXPECT_TRUE(bar->Note().isEmpty());
    Key(Qt::Key_Return);
    EXPECT_EQ(Selected(), (TextPosition{0, 4}));
    EXPECT_EQ(bar->Note(), "Passed the end, continued from the top");
    Key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (TextPosition{2, 8}));
    EXPECT_EQ(bar->Note(), "Passed the top, continued from the end");
    Key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (TextPosition{2, 0}));
    EXPECT_TRUE(bar->Note().isEmpty());

    // Ticked, the box takes the case as typed.
    bar->CaseBox->setChecked(true);
    bar->Text->setText("ERR");
    Key(Qt::Key_Return);
    EXPECT_EQ(Selected(), (TextPosition{0, 4}));
    bar->Text->setText("absent");
    Key(Qt::Key_Return);
    EXPECT_EQ(bar->Note(), "Not found");
    EXPECT_EQ(Selected(), (TextPosition{0, 4}));  // the selection stays

    QTest::keyClick(bar->Text, Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(view->hasFocus());
}

TEST_F(FindBarTest, ASearchThroughMillionsOfLinesGoesInSlicesAndEscapeStopsIt) {
    view->Begin();
    for (int i = 0; i < 5'000'000; ++i) view->AppendUtf8(i + 1, "a line without the text");
    view->End();
    bar->Open();
    bar->Text->setText("absent");
    QTest::keyClick(bar->Text, Qt::Key_Return);
    // The key came back before the search could have read all the lines.
    ASSERT_TRUE(bar->Searching());
    EXPECT_EQ(bar->Note(), "Searching...");
    QTest::keyClick(bar->Text, Qt::Key_Escape);
    EXPECT_FALSE(bar->Searching());
    EXPECT_TRUE(bar->isVisible());  // the first Escape stops, the next closes
    EXPECT_TRUE(bar->Note().isEmpty());

    // A new run ends a search through the lines it replaces.
    QTest::keyClick(bar->Text, Qt::Key_Return);
    ASSERT_TRUE(bar->Searching());
    view->Begin();
    EXPECT_FALSE(bar->Searching());
    view->End();
}

TEST(FindBarInTheWindow, CtrlFAndF3ComeFromTheContextMenuAndTheKeys) {
    testing::RecordingDesktop desktop;
    TAppForm form;
    form.updateCheckTick = [] {};
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.PopupMenu1->actions().contains(form.Find1));
    EXPECT_TRUE(form.PopupMenu1->actions().contains(form.FindNext1));
    EXPECT_TRUE(form.PopupMenu1->actions().contains(form.FindPrevious1));
    EXPECT_EQ(form.Find1->shortcut(), QKeySequence(QKeySequence::Find));
    EXPECT_EQ(form.FindNext1->shortcut(), QKeySequence(Qt::Key_F3));
    EXPECT_FALSE(form.FindBar1->isVisible());
    form.SynEdit1->setFocus();
    form.Find1->trigger();
    EXPECT_TRUE(form.FindBar1->isVisible());
    EXPECT_TRUE(form.FindBar1->Text->hasFocus());
}

}  // namespace
}  // namespace pelmark
