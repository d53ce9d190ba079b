// The about window under the offscreen platform: creation, the hidden picture's slide,
// the "Info" menu's reopening rule, the licence file, links, closing, dragging and the
// animation's cells on the drawing surface.
#include "about/about_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <vector>

#include "support/recording_desktop.h"
#include "support/test_folder.h"

namespace pelmark::about {
namespace {

AboutEnvironment TestEnvironment(const QString& resourceFolder = QStringLiteral("/nonexistent/")) {
    AboutEnvironment environment;
    environment.appProduct = QStringLiteral("Pelmark");
    environment.appVersion = QStringLiteral("1.1");
    environment.host = QStringLiteral("127.0.0.1:8123");
    environment.resourceFolder = resourceFolder;
    environment.translate = [](const QString& english) { return QStringLiteral("T:") + english; };
    return environment;
}

/// An about window whose outside world is recorded instead of reached.
struct RecordedAboutBox {
    explicit RecordedAboutBox(const AboutEnvironment& environment = TestEnvironment(),
                              QWidget* parent = nullptr)
        : box(environment, parent) {
        box.popupMenu = [this](QMenu*, const QPoint&) { ++popups; };
        box.tickCount = [this] { return tick; };
    }
    std::vector<QString> Errors() const {
        std::vector<QString> errors;
        for (const auto& message : desktop.messages)
            errors.push_back(message.caption + u'|' + message.text);
        return errors;
    }
    testing::RecordingDesktop desktop;
    const std::vector<QString>& addresses = desktop.addresses;
    const std::vector<QString>& files = desktop.files;
    TAboutBox box;
    int popups = 0;
    std::uint32_t tick = 1000;
};

TEST(AboutBoxTest, CreationSetsCaptionsLayoutAndStartsTheAnimation) {
    RecordedAboutBox recorded;
    TAboutBox& box = recorded.box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("T:About Pelmark"));
    EXPECT_EQ(box.Label2->text(), QStringLiteral("Pelmark 1.1"));  // not translated
    EXPECT_EQ(box.BitBtn1->text(), QStringLiteral("T:OK"));
    EXPECT_EQ(box.BitBtn2->text(), QStringLiteral("T:Info"));
    EXPECT_EQ(box.Credits1->text(), QStringLiteral("T:Acknowledgements..."));
    EXPECT_EQ(box.Howtouninstall1->text(), QStringLiteral("T:How to uninstall..."));
    EXPECT_EQ(box.LicensePrivacyPolicy1->text(), QStringLiteral("T:License..."));
    EXPECT_EQ(box.Label5->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(box.Label5->toolTip(), QStringLiteral("http://127.0.0.1:8123/"));

    EXPECT_EQ(box.size(), QSize(446, 374));
    EXPECT_EQ(box.Panel1->geometry(), QRect(48, 42, 350, 291));
    EXPECT_EQ(box.PanelEgg->geometry(), QRect(61, 77, 324, 220));
    EXPECT_TRUE(box.PanelEgg->isHidden());

    EXPECT_TRUE(box.tmTimer->isActive());
    EXPECT_EQ(box.tmTimer->interval(), 50);
    EXPECT_FALSE(box.TimerEgg->isActive());
    EXPECT_EQ(box.TimerEgg->interval(), 5);
    const TMatrixRain& rain = MatrixRain();
    EXPECT_EQ(rain.matrixChars, u"qel");
    EXPECT_EQ(rain.frameCount, 0);
    EXPECT_EQ(box.matrixWidth, box.bitmapWidth / 8);
    EXPECT_EQ(box.matrixHeight, box.bitmapHeight / 12);
    EXPECT_EQ(rain.dropCount, 2 * box.matrixWidth);

    // The pictures are rendered at their place's size for the window's scale.
    const qreal scale = box.devicePixelRatioF();
    EXPECT_EQ(box.PictureScale(), scale);
    EXPECT_EQ(box.Image2->pixmap().size(), (QSizeF(346, 105) * scale).toSize());
    EXPECT_EQ(box.ImageEgg->pixmap().size(), (QSizeF(320, 220) * scale).toSize());
}

TEST(AboutBoxTest, AResizeReseedsButKeepsTheMatrixSizeTakenAtStart) {
    RecordedAboutBox recorded;
    TAboutBox& box = recorded.box;
    const int width = box.matrixWidth;
    const int height = box.matrixHeight;
    box.bitmapWidth = 8;  // what StartMatrix took is kept: a resize does not retake it
    box.FormResize();
    EXPECT_EQ(box.matrixWidth, 1);
    EXPECT_EQ(MatrixRain().dropCount, 2);
    box.StartMatrix();
    EXPECT_EQ(box.matrixWidth, width);
    EXPECT_EQ(box.matrixHeight, height);
}

TEST(AboutBoxTest, TheInformationPanelSlidesOutInEightyStepsAndComesBack) {
    RecordedAboutBox recorded;
    TAboutBox& box = recorded.box;
    box.Image1DblClick();
    EXPECT_FALSE(box.PanelEgg->isHidden());
    ASSERT_TRUE(box.TimerEgg->isActive());

    int steps = 0;
    while (box.TimerEgg->isActive() && steps < 1000) {
        box.TimerEggTimer();
        ++steps;
        if (steps == 40) {
            // While sliding, neither double-click does anything.
            const QPoint at = box.Panel1->pos();
            box.ImageEggDblClick();
            box.Image1DblClick();
            EXPECT_EQ(box.Panel1->pos(), at);
            EXPECT_FALSE(box.PanelEgg->isHidden());
        }
    }
    EXPECT_EQ(steps, 80);
    EXPECT_EQ(box.Panel1->pos(), QPoint(448, 42));

    box.ImageEggDblClick();
    EXPECT_TRUE(box.PanelEgg->isHidden());
    EXPECT_EQ(box.Panel1->pos(), QPoint(48, 42));
}

TEST(AboutBoxTest, InfoMenuDoesNotReopenWithinOneHundredMillisecondsOfClosing) {
    RecordedAboutBox recorded;
    TAboutBox& box = recorded.box;
    box.BitBtn2Click();  // opens; closes at tick 1000
    EXPECT_EQ(recorded.popups, 1);
    recorded.tick = 1099;
    box.BitBtn2Click();  // the click that closed the menu: nothing opens
    EXPECT_EQ(recorded.popups, 1);
    box.BitBtn2Click();  // the next click opens it again
    EXPECT_EQ(recorded.popups, 2);
    recorded.tick = 1199;  // closed at 1099; 100 ms later the rule no longer holds
    box.BitBtn2Click();
    EXPECT_EQ(recorded.popups, 3);
    recorded.tick = 0xFFFFFFF0u;  // across the tick's wrap the difference still counts
    box.BitBtn2Click();
    recorded.tick = 0x20u;
    box.BitBtn2Click();
    EXPECT_EQ(recorded.popups, 4);
}

TEST(AboutBoxTest, LicenceOpensWhenBesideTheProgramElseFileNotFound) {
    testing::TestFolder folder;
    {
        RecordedAboutBox recorded(TestEnvironment(QString::fromStdString(folder.path())));
        recorded.box.LicensePrivacyPolicy1Click();
        EXPECT_TRUE(recorded.files.empty());
        EXPECT_EQ(recorded.Errors(),
                  (std::vector<QString>{QStringLiteral("T:License|T:File not found!")}));
    }
    const std::string licence = folder.Write("license.txt", "terms\n");
    {
        RecordedAboutBox recorded(TestEnvironment(QString::fromStdString(folder.path() + "/")));
        recorded.box.LicensePrivacyPolicy1Click();
        EXPECT_TRUE(recorded.Errors().empty());
        EXPECT_EQ(recorded.files, (std::vector<QString>{QString::fromStdString(licence)}));
    }
}

TEST(AboutBoxTest, LinksOpenTheMakersPages) {
    RecordedAboutBox recorded;
    TAboutBox& box = recorded.box;
    box.Credits1->trigger();
    box.Howtouninstall1->trigger();
    const QPoint inside(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, inside, box.Label5->mapToGlobal(inside),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, box.Label5->mapToGlobal(inside),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(box.Label5, &press);
    QApplication::sendEvent(box.Label5, &release);
    EXPECT_FALSE(box.drag.dragging);  // the link is no drag handle
    EXPECT_EQ(recorded.addresses,
              (std::vector<QString>{
                  QStringLiteral("https://127.0.0.1:8123/blog/credits-and-acknowledgements/"),
                  QStringLiteral("http://127.0.0.1:8123/blog/how-to-uninstall-korvane-software/"),
                  QStringLiteral("http://127.0.0.1:8123/")}));
}

TEST(AboutBoxTest, EscapeOnEitherButtonAndOkClose) {
    for (int which = 0; which < 3; ++which) {
        RecordedAboutBox recorded;
        TAboutBox& box = recorded.box;
        box.show();
        ASSERT_TRUE(box.isVisible());
        if (which == 2) {
            box.BitBtn1->click();
        } else {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(which == 0 ? box.BitBtn1 : box.BitBtn2, &escape);
        }
        EXPECT_FALSE(box.isVisible()) << which;
    }
}

TEST(AboutBoxTest, AnyButtonButTheRightOneDragsTheWindow) {
    RecordedAboutBox recorded;
    TAboutBox& box = recorded.box;
    box.move(100, 100);
    // Moves are sent with the button still held, as during a real drag.
    auto send = [&](QWidget* control, QEvent::Type type, Qt::MouseButton button, QPoint global) {
        const QPoint local = control->mapFromGlobal(global);
        QMouseEvent event(
            type, local, global, type == QEvent::MouseMove ? Qt::NoButton : button,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
            Qt::NoModifier);
        QApplication::sendEvent(control, &event);
    };
    send(box.Image2, QEvent::MouseButtonPress, Qt::RightButton, QPoint(300, 300));
    EXPECT_FALSE(box.drag.dragging);
    send(box.Image2, QEvent::MouseMove, Qt::RightButton, QPoint(310, 320));
    EXPECT_EQ(box.pos(), QPoint(100, 100));

    for (QWidget* handle : {static_cast<QWidget*>(&box), static_cast<QWidget*>(box.Label2)}) {
        const QPoint start = box.pos();
        send(handle, QEvent::MouseButtonPress, Qt::MiddleButton, QPoint(300, 300));
        EXPECT_TRUE(box.drag.dragging);
        EXPECT_EQ(QPoint(box.drag.dx, box.drag.dy), QPoint(300, 300));
        send(handle, QEvent::MouseMove, Qt::MiddleButton, QPoint(310, 320));
        send(handle, QEvent::MouseMove, Qt::MiddleButton, QPoint(305, 330));
        EXPECT_EQ(box.pos(), start + QPoint(5, 30));
        EXPECT_EQ(QPoint(box.drag.dx, box.drag.dy), QPoint(305, 330));
        send(handle, QEvent::MouseButtonRelease, Qt::MiddleButton, QPoint(305, 330));
        EXPECT_FALSE(box.drag.dragging);
    }
}

/// The brightest green in the surface's pixels under the client rectangle `area`.
int MaxGreen(const QImage& surface, const QRect& area) {
    const qreal ratio = surface.devicePixelRatio();
    const QRect pixels =
        QRect((QPointF(area.topLeft()) * ratio).toPoint(), (QSizeF(area.size()) * ratio).toSize())
            .intersected(surface.rect());
    int green = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            green = std::max(green, qGreen(surface.pixel(x, y)));
    return green;
}

/// The same for one cell of the matrix.
int MaxGreen(const QImage& surface, int column, int row) {
    return MaxGreen(surface, QRect(column * 8, row * 12, 8, 12));
}

TEST(AboutBoxTest, DrawingADropPaintsHeadAndTrailAndErasesFortyRowsUp) {
    RecordedAboutBox recorded;
    TAboutBox& box = recorded.box;
    box.tmTimer->stop();
    const QImage& surface = box.Surface();
    ASSERT_EQ(surface.deviceIndependentSize(), QSizeF(box.size()));

    TDrop bright{3, 6, 1, 99, 0};
    box.DrawDrop(bright, u'l');
    EXPECT_EQ(bright.lastChar, u'l');
    EXPECT_GT(MaxGreen(surface, 3, 6), 150);  // head, up to 252
    const int trail = MaxGreen(surface, 3, 5);
    EXPECT_GT(trail, 20);
    EXPECT_LE(trail, 84);
    EXPECT_EQ(MaxGreen(surface, 3, 7), 0);

    // A drop 40 rows further down the same column erases the head's cell.
    TDrop below{3, 6 + 40, 1, 99, 0};
    box.DrawDrop(below, u'q');
    EXPECT_EQ(MaxGreen(surface, 3, 6), 0);
    EXPECT_GT(MaxGreen(surface, 3, 5), 0);

    // Brightness 0 draws black.
    TDrop dark{10, 4, 1, 0, 0};
    box.DrawDrop(dark, u'e');
    EXPECT_EQ(MaxGreen(surface, 10, 4), 0);
    EXPECT_EQ(MaxGreen(surface, 10, 3), 0);

    // A whole tick moves the drops and counts the frame.
    const int before = MatrixRain().frameCount;
    box.MatrixTick();
    EXPECT_EQ(MatrixRain().frameCount, before + 1);
}

TEST(AboutBoxTest, TheMatrixIsSizedFromTheFramedWindowAndThenKeepsItsSize) {
    {
        RecordedAboutBox recorded;
        TAboutBox& box = recorded.box;
        box.tmTimer->stop();
        box.show();
        box.tmTimerTimer();
        const QSize outer = box.frameGeometry().size();
        EXPECT_EQ(QSize(box.bitmapWidth, box.bitmapHeight), outer);
        EXPECT_EQ(box.matrixWidth, outer.width() / 8);
        EXPECT_EQ(box.matrixHeight, outer.height() / 12);
    }

    // The program creates the window over its main window.
    QWidget mainWindow;
    mainWindow.show();
    RecordedAboutBox recorded(TestEnvironment(), &mainWindow);
    TAboutBox& box = recorded.box;
    box.tmTimer->stop();
    // Created before it is shown, the window has no frame yet: the outer size is the client
    // size, and the last 6 pixels on the right lie in no column.
    EXPECT_EQ(QSize(box.bitmapWidth, box.bitmapHeight), QSize(446, 374));
    EXPECT_EQ(box.matrixWidth, 55);
    EXPECT_EQ(box.matrixHeight, 31);
    const QRect rightEdge(440, 0, 6, 374);
    for (int tick = 0; tick < 40; ++tick) box.tmTimerTimer();
    EXPECT_EQ(box.matrixWidth, 55);
    EXPECT_EQ(MaxGreen(box.Surface(), rightEdge), 0);

    // The window manager's frame arrives some ticks after the window was shown: the next
    // tick takes the framed size, and the right-hand edge of the client area gets a column.
    box.outerSize = [] { return QSize(452, 397); };
    box.tmTimerTimer();
    EXPECT_EQ(QSize(box.bitmapWidth, box.bitmapHeight), QSize(452, 397));
    EXPECT_EQ(box.matrixWidth, 56);
    EXPECT_EQ(box.matrixHeight, 33);
    EXPECT_EQ(MatrixRain().dropCount, 112);
    for (int row = 0; row < 31; ++row) {
        TDrop drop{55, row, 1, 99, 0};
        box.DrawDrop(drop, u'q');
    }
    EXPECT_GT(MaxGreen(box.Surface(), rightEdge), 150);

    // Once taken with its frame the size is kept: neither a later change of the frame nor
    // a resize retakes it.
    box.outerSize = [] { return QSize(600, 500); };
    box.tmTimerTimer();
    box.FormResize();
    EXPECT_EQ(QSize(box.bitmapWidth, box.bitmapHeight), QSize(452, 397));
    EXPECT_EQ(box.matrixWidth, 56);
    EXPECT_EQ(box.matrixHeight, 33);
}

TEST(AboutBoxTest, TheCharactersAreDrawnAtTheScreensPixelRatio) {
    RecordedAboutBox recorded;
    TAboutBox& box = recorded.box;
    box.tmTimer->stop();
    box.show();
    const qreal ratio = box.devicePixelRatioF();
    const QImage& surface = box.Surface();
    EXPECT_EQ(surface.devicePixelRatio(), ratio);
    EXPECT_EQ(surface.size(), (QSizeF(446, 374) * ratio).toSize());

    TDrop drop{2, 1, 1, 99, 0};
    box.DrawDrop(drop, u'q');
    const QRect head(16, 12, 8, 12);
    const QSize headPixels = (QSizeF(head.size()) * ratio).toSize();
    const QImage cell =
        surface.copy(QRect((QPointF(head.topLeft()) * ratio).toPoint(), headPixels));
    if (ratio >= 2) {
        // A character drawn at the device's resolution has edges inside a 2 x 2 block; one
        // drawn at one pixel per unit and scaled up has none.
        bool finer = false;
        for (int y = 0; y + 1 < cell.height() && !finer; y += 2)
            for (int x = 0; x + 1 < cell.width() && !finer; x += 2)
                finer = cell.pixel(x, y) != cell.pixel(x + 1, y) ||
                        cell.pixel(x, y) != cell.pixel(x, y + 1);
        EXPECT_TRUE(finer);
    }

    // The window shows the surface's pixels one to one.
    QImage shown = box.grab(head).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), headPixels);
    EXPECT_EQ(shown, cell.convertToFormat(QImage::Format_RGB32));
}

}  // namespace
}  // namespace pelmark::about
