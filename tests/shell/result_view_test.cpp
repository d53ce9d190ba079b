// The result view on its own: filling through the line sink, the gutter, scrolling limits,
// caret rules, keyboard and mouse selection, copy and select all; plus the help address
// and the central failure report.
#include "shell/result_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "shell/help_address.h"
#include "support/qt_print.h"
#include "support/recording_desktop.h"

namespace pelmark {
namespace {

class ResultViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResultViewSettings settings;
        settings.gutterMinDigits = 3;
        settings.gutterLeftOffset = 5;
        settings.gutterRightOffset = 10;
        settings.altSetsBlockMode = true;
        settings.dragDropEditing = true;
        settings.enhanceEndKey = true;
        settings.showScrollHint = true;
        view.ApplySettings(settings);
        view.resize(400, 200);
    }

    void Fill(const std::vector<std::u16string>& lines) {
        view.Begin();
        std::int64_t number = 0;  // numbered as a run numbers them
        for (const auto& line : lines) view.Append(++number, line);
        view.End();
    }

    int CharWidth() const { return QFontMetrics(view.font()).horizontalAdvance(QLatin1Char('M')); }

    // The viewport point at the left edge of display column `column` of visible row `row`.
    QPoint At(int row, int column) const {
        return QPoint(view.GutterWidth() + column * CharWidth() + 1,
                      row * view.LineHeight() + view.LineHeight() / 2);
    }

    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&view, static_cast<Qt::Key>(key), modifiers);
    }

    ResultView view;
};

TEST_F(ResultViewTest, GutterHoldsAtLeastThreeDigitsAndGrowsWithTheCount) {
    Fill({u"a"});
    EXPECT_EQ(view.GutterWidth(), 5 + 3 * CharWidth() + 10);
    Fill(std::vector<std::u16string>(12345, u"x"));
    EXPECT_EQ(view.GutterWidth(), 5 + 5 * CharWidth() + 10);
}

TEST_F(ResultViewTest, GutterFitsTheLargestFileLineNumber) {
    view.Begin();
    view.Append(7, u"a");
    view.Append(1'234'567, u"b");
    view.End();
    EXPECT_EQ(view.GutterWidth(), 5 + 7 * CharWidth() + 10);
    EXPECT_EQ(view.Lines().Number(1), 1'234'567);
}

TEST_F(ResultViewTest, MarksWhatEachCriterionMatchedAlsoInASelection) {
    FilterCriteria criteria;
    criteria.startsWith = {u"an", false};
    criteria.contains = {u"ERR", false};
    view.SetMatchCriteria(criteria);
    Fill({u"an error, an Err", u"plain"});
    view.show();
    auto pixel = [&](int row, int column, bool underline) {
        const QImage image = view.viewport()->grab().toImage();
        const int y = row * view.LineHeight() + (underline ? view.LineHeight() - 1 : 1);
        return image.pixelColor(view.GutterWidth() + column * CharWidth() + CharWidth() / 2, y);
    };
    EXPECT_EQ(view.MarksOf(0), (std::vector<MatchSpan>{{0, 2, MatchKind::StartsWith},
                                                       {3, 6, MatchKind::Contains},
                                                       {13, 16, MatchKind::Contains}}));
    EXPECT_TRUE(view.MarksOf(1).empty());
    const QColor base = pixel(1, 0, false);
    EXPECT_NE(pixel(0, 4, false), base);                // tinted behind the text
    EXPECT_NE(pixel(0, 0, false), pixel(0, 4, false));  // one colour each
    EXPECT_EQ(pixel(0, 4, true), ResultView::MarkColour(MatchKind::Contains));
    EXPECT_EQ(pixel(0, 2, true), pixel(1, 2, true));  // the blank between stays plain
    view.SelectAll();
    EXPECT_EQ(pixel(0, 4, true), ResultView::MarkColour(MatchKind::Contains));
    EXPECT_EQ(pixel(0, 0, true), ResultView::MarkColour(MatchKind::StartsWith));

    // The next run's criteria take over only when it begins.
    view.SetMatchCriteria({});
    EXPECT_FALSE(view.MarksOf(0).empty());
    Fill({u"an error"});
    EXPECT_TRUE(view.MarksOf(0).empty());
}

TEST_F(ResultViewTest, ScrollsNoFurtherThanTheLastLineAndHintsTheLinesInView) {
    Fill(std::vector<std::u16string>(100, u"line"));
    const int inView = view.LinesInView();
    ASSERT_LT(inView, 100);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 100 - inView);
    view.verticalScrollBar()->setValue(10);
    EXPECT_EQ(view.ScrollHintText(), QString("11 - %1").arg(10 + inView));
    view.verticalScrollBar()->setValue(1000);
    EXPECT_EQ(view.ScrollHintText(), QString("%1 - 100").arg(101 - inView));

    // A new fill starts at the top again once the caret is put on line 1.
    Fill(std::vector<std::u16string>(3, u"x"));
    view.SetCaret({});
    EXPECT_EQ(view.TopLine(), 0u);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
}

TEST_F(ResultViewTest, CaretStaysInsideTheText) {
    Fill({u"short", u"a much longer line"});
    view.SetCaret({0, 999});
    EXPECT_EQ(view.Caret(), (TextPosition{0, 5}));
    view.SetCaret({7, 3});
    EXPECT_EQ(view.Caret(), (TextPosition{1, 3}));

    // A pair of surrogates is one step for the arrow keys.
    Fill({u"a\U0001F600b"});
    view.SetCaret({0, 1});
    Key(Qt::Key_Right);
    EXPECT_EQ(view.Caret().column, 3);
    Key(Qt::Key_Left);
    EXPECT_EQ(view.Caret().column, 1);
}

TEST_F(ResultViewTest, KeyboardMovesAndSelects) {
    Fill({u"abcdef", u"ab", u"x = 1;  \t ", u"last"});
    view.SetCaret({0, 5});
    Key(Qt::Key_Down);
    EXPECT_EQ(view.Caret(), (TextPosition{1, 2}));  // clamped to the short line
    Key(Qt::Key_Down);
    EXPECT_EQ(view.Caret(), (TextPosition{2, 5}));  // back to the remembered column

    // End stops after the last non-blank character first, then at the real end.
    Key(Qt::Key_Home);
    EXPECT_EQ(view.Caret().column, 0);
    Key(Qt::Key_End);
    EXPECT_EQ(view.Caret().column, 6);
    Key(Qt::Key_End);
    EXPECT_EQ(view.Caret().column, 10);

    view.SetCaret({0, 1});
    Key(Qt::Key_Down, Qt::ShiftModifier);
    Key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(view.SelectedText(), "bcdef\nab");
    Key(Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view.SelectedText(), "bcdef\nab\nx = 1;  \t \nlast");
    Key(Qt::Key_Right);
    EXPECT_FALSE(view.HasSelection());
}

TEST_F(ResultViewTest, SelectAllAndCopyCoverEveryLine) {
    std::vector<std::u16string> lines;
    QStringList expected;
    for (int i = 0; i < 3000; ++i) {
        // ASCII runs, two-, three- and four-byte characters, in every mix.
        lines.push_back(u"line " + std::u16string(i % 7, u'\u00e9') +
                        (i % 5 == 0 ? u"\U0001F600\u4e2d" : u"") + u"\t" +
                        QString::number(i).toStdU16String());
        expected << QString::fromStdU16String(lines.back());
    }
    lines.push_back(u"lone \xD800 surrogate");
    expected << QString::fromStdU16String(lines.back());
    Fill(lines);

    QApplication::clipboard()->setText("before");
    view.CopyToClipboard();
    EXPECT_EQ(QApplication::clipboard()->text(), "before");  // nothing selected

    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view.Caret(), (TextPosition{3000, static_cast<int>(lines.back().size())}));
    EXPECT_EQ(view.SelectedText(), expected.join('\n'));
    Key(Qt::Key_C, Qt::ControlModifier);
    // The clipboard holds UTF-8, as every reader of it gets the text: a lone surrogate
    // is U+FFFD there.
    expected.last() = QString::fromUtf16(u"lone \uFFFD surrogate");
    EXPECT_EQ(QApplication::clipboard()->text(), expected.join('\n'));
}

TEST_F(ResultViewTest, CopiedTextOutlivesTheNextRun) {
    Fill({u"old one", u"old two"});
    view.SelectAll();
    view.CopyToClipboard();
    Fill({u"new"});  // the clipboard has not been read yet
    EXPECT_EQ(QApplication::clipboard()->text(), "old one\nold two");
    EXPECT_EQ(view.Lines().Count(), 1u);

    // A block selection is copied as the block.
    Fill({u"abcd", u"efgh"});
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::AltModifier, At(0, 1));
    QTest::mouseMove(view.viewport(), At(1, 3));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::AltModifier, At(1, 3));
    view.CopyToClipboard();
    Fill({});
    EXPECT_EQ(QApplication::clipboard()->text(), "bc\nfg");
}

TEST_F(ResultViewTest, EachFinishedSelectionIsOfferedAsThePrimarySelection) {
    std::unique_ptr<QMimeData> primary;  // the desktop's primary selection, as the view sets it
    int offers = 0;
    view.setPrimarySelection = [&](QMimeData* data) {
        primary.reset(data);
        if (data) ++offers;
    };
    Fill({u"0123456789", u"abcdefghij", u"ABCDEFGHIJ"});
    QWidget* surface = view.viewport();
    const struct {
        const char* how;
        std::function<void()> select;
        QString text;
    } cases[] = {
        {"mouse",
         [&] {
             QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, At(0, 2));
             QTest::mouseMove(surface, At(1, 4));
             EXPECT_EQ(offers, 0);  // nothing while the mouse is still selecting
             QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, At(1, 4));
         },
         "23456789\nabcd"},
        {"block",
         [&] {
             QTest::mousePress(surface, Qt::LeftButton, Qt::AltModifier, At(0, 2));
             QTest::mouseMove(surface, At(2, 5));
             QTest::mouseRelease(surface, Qt::LeftButton, Qt::AltModifier, At(2, 5));
         },
         "234\ncde\nCDE"},
        {"double click",
         [&] { QTest::mouseDClick(surface, Qt::LeftButton, Qt::NoModifier, At(1, 3)); },
         "abcdefghij"},
        {"keyboard",
         [&] {
             view.SetCaret({2, 1});
             Key(Qt::Key_Right, Qt::ShiftModifier);
             Key(Qt::Key_Right, Qt::ShiftModifier);
         },
         "BC"},
        {"select all", [&] { Key(Qt::Key_A, Qt::ControlModifier); },
         "0123456789\nabcdefghij\nABCDEFGHIJ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const int before = offers;
        c.select();
        EXPECT_GT(offers, before);
        ASSERT_NE(primary, nullptr);
        EXPECT_EQ(primary->text(), c.text);
    }

    // A click that leaves nothing selected keeps the last selection for pasting.
    const int before = offers;
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, At(0, 1));
    EXPECT_EQ(offers, before);
    ASSERT_NE(primary, nullptr);

    // A new run takes back what is still offered, so that no old result stays in memory.
    Fill({u"new"});
    EXPECT_EQ(primary, nullptr);
}

TEST_F(ResultViewTest, MouseSelectsStreamsAndAltSelectsABlock) {
    Fill({u"0123456789", u"abcdefghij", u"ABCDEFGHIJ"});
    QWidget* surface = view.viewport();
    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, At(0, 2));
    QTest::mouseMove(surface, At(1, 4));
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, At(1, 4));
    EXPECT_EQ(view.SelectedText(), "23456789\nabcd");
    EXPECT_FALSE(view.IsBlockSelection());

    QTest::mousePress(surface, Qt::LeftButton, Qt::AltModifier, At(0, 2));
    QTest::mouseMove(surface, At(2, 5));
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::AltModifier, At(2, 5));
    EXPECT_TRUE(view.IsBlockSelection());
    EXPECT_EQ(view.SelectedText(), "234\ncde\nCDE");

    // A click past the end of a line puts the caret at its end, not beyond.
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, At(1, 40));
    EXPECT_EQ(view.Caret(), (TextPosition{1, 10}));
    EXPECT_FALSE(view.HasSelection());
}

TEST_F(ResultViewTest, TabsAreEightColumnsWide) {
    Fill({u"\tx", u"ab\tc"});
    EXPECT_EQ(view.PositionAt(At(0, 8)), (TextPosition{0, 1}));
    EXPECT_EQ(view.PositionAt(At(1, 8)), (TextPosition{1, 3}));
    EXPECT_EQ(view.PositionAt(At(1, 9)), (TextPosition{1, 4}));
}

TEST_F(ResultViewTest, TabKeyMovesTheFocusOn) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new ResultView;
    auto* next = new QLineEdit;
    layout->addWidget(view);
    layout->addWidget(next);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    view->setFocus();
    ASSERT_TRUE(view->hasFocus());
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_TRUE(next->hasFocus());
}

TEST(HelpAddressTest, LowersOnlyAToZAndTurnsSpacesIntoDashes) {
    const struct {
        const char16_t* product;
        const char16_t* address;
    } cases[] = {
        {u"Pelmark", u"http://host.example/help/pelmark/"},
        {u"Text Tool Pro", u"http://host.example/help/text-tool-pro/"},
        {u"D\u00e9j\u00e0 Vu", u"http://host.example/help/d\u00e9j\u00e0-vu/"},
        {u"\u00c9CRAN", u"http://host.example/help/\u00c9cran/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HelpAddress("host.example", QString::fromUtf16(c.product)),
                  QString::fromUtf16(c.address));
    }
}

// An object whose event handler fails the way a command does.
class FailingObject : public QObject {
public:
    std::u16string message;
    bool event(QEvent*) override { throw Failure(message); }
};

TEST(FailureReportTest, AFailureEscapingAnEventHandlerShowsOneBoxAndTheProgramGoesOn) {
    testing::RecordingDesktop desktop;
    std::vector<testing::RecordingDesktop::Message>& boxes = desktop.messages;
    const struct {
        std::u16string message;
        QString shown;
    } cases[] = {
        {u"Stream write error", "Stream write error."},
        {u"Error (code 5)", "Error (code 5)"},
        {u"Already ends.", "Already ends."},
        {u"Ends in a dash -", "Ends in a dash -"},
    };
    FailingObject object;
    for (const auto& c : cases) {
        boxes.clear();
        object.message = c.message;
        QEvent event(QEvent::User);
        QApplication::sendEvent(&object, &event);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Pelmark");
        EXPECT_EQ(boxes[0].text, c.shown);
    }
}

}  // namespace
}  // namespace pelmark
