// The update notice: texts, place, countdown, link address and dragging.
#include "services/new_ver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <thread>
#include <vector>

#include "support/recording_desktop.h"

namespace pelmark::services {
namespace {

// Drives the update notice by hand: each test builds a TNewVer on a fixed environment, then calls
// its timer handlers directly or sends mouse events straight to its child widgets. Where the
// notice's own ticks would disturb a count or a state, the timer is stopped first. The close
// countdown lives outside the notice, behind NoticeCloseCountdown(), so the tests that count ticks
// set it before they build one. Texts, position, visibility, drag state and painted pixels are
// then read back from the notice and its children.
ServiceWindowEnvironment Environment() {
    ServiceWindowEnvironment environment;
    environment.appProduct = QStringLiteral("Pelmark");
    environment.host = QStringLiteral("www.maker.example");
    return environment;
}

// Gives up after 1000 rounds of 5 ms, at least five seconds, and then returns normally, so the
// caller has to assert the condition itself. Events are processed in each round because animations
// advance only through the event loop, and once more at the end to deliver what is still queued.
void WaitUntil(const std::function<bool()>& condition) {
    // Bounded wait for the 100 ms animations; no time is asserted.
    for (int i = 0; i < 1000 && !condition(); ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QApplication::processEvents();
}

// The event goes straight to the target and is handled before this returns; the real cursor does
// not move. The global position is worked out at the time of the call, so once a drag has moved
// the window the same local point maps to another screen point.
void Mouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, QPoint local) {
    // The fifth argument is the set of buttons held after the event: none after a release, the
    // same button for a press or a move.
    QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

TEST(NewVerTest, CreationTextsAndPlace) {
    TNewVer notice(QStringLiteral("2.0"), QString(), Environment());
    EXPECT_EQ(notice.Label1->text(), QStringLiteral("UPDATE AVAILABLE"));
    EXPECT_EQ(notice.Label2->text(), QStringLiteral("Click to download Pelmark 2.0"));
    EXPECT_FALSE(notice.isVisible());  // it shows itself on its first timer tick
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(notice.size(), QSize(320, 68));
    // QRect::right() is the last column inside the rectangle, hence the + 1. On a screen 1920
    // pixels wide that starts at 0, the notice stands at x = 1919 + 1 - 320 - 5 = 1595.
    EXPECT_EQ(notice.pos(), QPoint(screen.right() + 1 - 320 - 5, screen.top() + 5));
    const Qt::WindowFlags flags = notice.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    // The window type is a value of several bits within the flags, so it is masked out and
    // compared whole rather than tested as one flag.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);  // no task-bar entry

    ServiceWindowEnvironment translated = Environment();
    translated.translate = [](const QString& text) { return QStringLiteral("[") + text + "]"; };
    TNewVer german(QStringLiteral("1.0.7"), QString(), translated);
    EXPECT_EQ(german.Label1->text(), QStringLiteral("[UPDATE AVAILABLE]"));
    // Just the fixed phrase goes through translate; product and version are added afterwards and
    // stay outside the brackets.
    EXPECT_EQ(german.Label2->text(), QStringLiteral("[Click to download] Pelmark 1.0.7"));
}

TEST(NewVerTest, ShowsItselfAndTheCountdownClosesIt) {
    // With 11 to start from, the ten ticks of the loop leave the notice open, and the eleventh
    // closes it and leaves 0.
    NoticeCloseCountdown() = 11;
    TNewVer notice(QStringLiteral("2.0"), QString(), Environment());
    notice.TimerStart->stop();
    notice.TimerClose->stop();  // ticks are driven by hand below
    notice.TimerStartTimer();
    // The size is waited for too, because the notice can be visible before the opening animation
    // has brought it to full size.
    WaitUntil([&] { return notice.isVisible() && notice.size() == QSize(320, 68); });
    EXPECT_TRUE(notice.isVisible());
    for (int tick = 0; tick < 10; ++tick) notice.TimerCloseTimer();
    EXPECT_TRUE(notice.isVisible());
    notice.TimerCloseTimer();
    WaitUntil([&] { return !notice.isVisible(); });
    EXPECT_FALSE(notice.isVisible());
    EXPECT_EQ(NoticeCloseCountdown(), 0);
}

TEST(NewVerTest, EarlyCloseStaysClosedWhenTheCountdownEnds) {
    NoticeCloseCountdown() = 11;
    TNewVer notice(QStringLiteral("2.0"), QString(), Environment());
    notice.TimerClose->stop();
    notice.TimerStartTimer();
    WaitUntil([&] { return notice.isVisible(); });
    // Three ticks here and eight after the click make the full eleven, so the countdown runs out
    // on a notice that is already hidden and must not bring it back.
    for (int tick = 0; tick < 3; ++tick) notice.TimerCloseTimer();
    notice.Button1->click();
    EXPECT_FALSE(notice.isVisible());
    for (int tick = 0; tick < 8; ++tick) notice.TimerCloseTimer();
    QApplication::processEvents();
    EXPECT_FALSE(notice.isVisible());
}

TEST(NewVerTest, LinkOpensOnlyWebAddressesFromTheReply) {
    // Each pair holds the address from the reply and the one that must open. The http and https
    // addresses pass unchanged, in either letter case; an empty address, another scheme or a
    // leading space leads to the host's page instead.
    const std::pair<QString, QString> cases[] = {
        {QString(), QStringLiteral("http://www.maker.example")},
        {QStringLiteral("https://dl.example/p?x=1"), QStringLiteral("https://dl.example/p?x=1")},
        {QStringLiteral("http://dl.example"), QStringLiteral("http://dl.example")},
        {QStringLiteral("HTTPS://DL.EXAMPLE"), QStringLiteral("HTTPS://DL.EXAMPLE")},
        {QStringLiteral("file:///etc/passwd"), QStringLiteral("http://www.maker.example")},
        {QStringLiteral("javascript:alert(1)"), QStringLiteral("http://www.maker.example")},
        {QStringLiteral(" https://dl.example"), QStringLiteral("http://www.maker.example")},
        {QStringLiteral("ftp://dl.example"), QStringLiteral("http://www.maker.example")},
    };
    for (const auto& [url, opened] : cases) {
        TNewVer notice(QStringLiteral("2.0"), url, Environment());
        notice.TimerStart->stop();
        notice.show();
        // Made anew for each case, so the list must hold exactly one address and a second opening
        // by the same click would fail the test.
        testing::RecordingDesktop desktop;
        const std::vector<QString>& addresses = desktop.addresses;
        Mouse(notice.Label2, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(5, 5));
        Mouse(notice.Label2, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(5, 5));
        EXPECT_EQ(addresses, std::vector<QString>{opened}) << url.toStdString();
        EXPECT_FALSE(notice.isVisible());
        EXPECT_FALSE(notice.drag.dragging);  // the link is no drag surface
    }
}

// Paints the widget into an image and counts exact matches. Blended edge pixels of smoothed text
// do not count, and colour.rgb() has full alpha, so a match must be opaque as well.
int PixelsOfColour(QWidget* widget, const QColor& colour) {
    const QImage image = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == colour.rgb();
    return count;
}

TEST(NewVerTest, LinkIsPaintedInTheHighlightColourWhileTheMouseIsOverIt) {
    TNewVer notice(QStringLiteral("2.0"), QString(), Environment());
    notice.TimerStart->stop();
    notice.TimerLink->stop();  // ticks are driven by hand below
    notice.show();
    QApplication::processEvents();
    const QColor highlight = QApplication::palette().color(QPalette::Highlight);
    const QColor text = QApplication::palette().color(QPalette::WindowText);
    // If the two colours were equal, the counts below could not tell the two states apart, so the
    // test stops here.
    ASSERT_NE(highlight, text);

    // The underline is drawn solid, so the link's colour shows in exact pixels.
    QCursor::setPos(notice.Label2->mapToGlobal(notice.Label2->rect().center()));
    // The cursor is placed first; the handler then has to bring the link's colour up to date from
    // that position.
    notice.TimerLinkTimer();
    EXPECT_GT(PixelsOfColour(notice.Label2, highlight), 0);

    QCursor::setPos(notice.Image1->mapToGlobal(notice.Image1->rect().center()));
    notice.TimerLinkTimer();
    EXPECT_EQ(PixelsOfColour(notice.Label2, highlight), 0);
    EXPECT_GT(PixelsOfColour(notice.Label2, text), 0);

    // Just inside the label's bottom-right corner still counts as over it.
    QCursor::setPos(notice.Label2->mapToGlobal(notice.Label2->rect().bottomRight()));
    notice.TimerLinkTimer();
    EXPECT_GT(PixelsOfColour(notice.Label2, highlight), 0);
}

TEST(NewVerTest, DraggingFollowsTheMouseExceptForTheRightButton) {
    TNewVer notice(QStringLiteral("2.0"), QString(), Environment());
    notice.TimerStart->stop();
    notice.show();
    const QPoint start = notice.pos();

    Mouse(notice.Image1, QEvent::MouseButtonPress, Qt::RightButton, QPoint(10, 10));
    EXPECT_FALSE(notice.drag.dragging);
    // A press on the button belongs to the button and starts no drag, even with the left mouse
    // button.
    Mouse(notice.Button1, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(3, 3));
    EXPECT_FALSE(notice.drag.dragging);

    Mouse(notice.Image1, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(10, 10));
    EXPECT_TRUE(notice.drag.dragging);
    Mouse(notice.Image1, QEvent::MouseMove, Qt::LeftButton, QPoint(30, 14));
    // The pointer went from (10, 10) to (30, 14) within the widget, so the window moves by (20,
    // 4).
    EXPECT_EQ(notice.pos(), start + QPoint(20, 4));
    // The release comes from another button and on another widget than the press, and still ends
    // the drag.
    Mouse(notice.Label1, QEvent::MouseButtonRelease, Qt::RightButton, QPoint(1, 1));
    EXPECT_FALSE(notice.drag.dragging);

    Mouse(notice.Panel3, QEvent::MouseButtonPress, Qt::MiddleButton, QPoint(5, 40));
    EXPECT_TRUE(notice.drag.dragging);
    Mouse(notice.Panel3, QEvent::MouseMove, Qt::MiddleButton, QPoint(0, 30));
    // The second drag adds (0 - 5, 30 - 40) = (-5, -10) to the (20, 4) left by the first, which
    // makes (15, -6) from the start.
    EXPECT_EQ(notice.pos(), start + QPoint(15, -6));
}

}  // namespace
}  // namespace pelmark::services
