/*
 * Shows a small frameless notice about a newer version near the top right corner of the primary
 * screen, without asking for keyboard focus. The constructor builds the widgets, lets FormCreate
 * set texts, size and place, and starts three timers. The first fires once and makes the notice
 * grow from its centre, the second counts down and shrinks it away, and the third recolours the
 * link under the pointer. A click on the link or the button closes the window without the
 * animation.
 */
#include "services/new_ver.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop/clickable_label.h"
#include "desktop/desktop.h"
#include "desktop/pixel_font.h"

namespace pelmark::services {
namespace {

constexpr int kClientWidth = 320;
constexpr int kClientHeight = 68;
constexpr int kAnimationMs = 100;

// Start or end shape of the animations, one pixel at the centre. For a notice at (1595, 5) sized
// 320 by 68 it is the pixel (1754, 38), as halves are rounded down.
QRect CentrePoint(const QRect& rect) { return QRect(rect.center(), QSize(1, 1)); }

}  // namespace

// One count for the whole process, handed out by reference so that callers can change it. At one
// tick a second, a count of 11 runs out on the eleventh tick.
std::int64_t& NoticeCloseCountdown() {
    static std::int64_t countdown = 11;
    return countdown;
}

TNewVer::TNewVer(const QString& serverVersion, const QString& updateUrl,
                 const ServiceWindowEnvironment& environment)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      DraggableWindow(this),
      serverVersion_(serverVersion),
      updateUrl_(updateUrl),
      environment_(environment) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(clientWidth_, kClientHeight);
    setCursor(Qt::ArrowCursor);
    setFont(PixelFont(11));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(Panel1);

    auto* row = new QHBoxLayout(Panel1);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    Image1 = new QLabel(Panel1);
    Image1->setFixedSize(60, 60);
    Image1->setAlignment(Qt::AlignCenter);
    row->addSpacing(3);
    row->addWidget(Image1, 0, Qt::AlignVCenter);
    row->addSpacing(3);

    Panel2 = new QWidget(Panel1);
    // Keeps mouse events that the labels do not accept from passing on to Panel1, which is a drag
    // surface.
    Panel2->setAttribute(Qt::WA_NoMousePropagation);
    auto* labels = new QVBoxLayout(Panel2);
    labels->setContentsMargins(3, 3, 3, 3);
    labels->setSpacing(3);
    Label1 = new QLabel(Panel2);
    Label1->setFixedHeight(16);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFont(PixelFont(13, {.bold = true}));
    auto* link = new ClickableLabel(Panel2);
    connect(link, &ClickableLabel::clicked, this, &TNewVer::Label2Click);
    Label2 = link;
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setWordWrap(true);
    Label2->setFont(PixelFont(13, {.underline = true}));
    // Left to itself the label would paint with the button-text role it inherits from the
    // window's button-face background; the link colours are set on the role it paints with.
    Label2->setForegroundRole(QPalette::WindowText);
    labels->addWidget(Label1);
    labels->addWidget(Label2, 1);
    row->addWidget(Panel2, 1);

    Panel3 = new QWidget(Panel1);
    Panel3->setFixedWidth(22);
    auto* closeColumn = new QVBoxLayout(Panel3);
    closeColumn->setContentsMargins(0, 0, 0, 0);
    Button1 = new QPushButton(Panel3);
    Button1->setFixedSize(22, 22);
    Button1->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    Button1->setCursor(Qt::PointingHandCursor);
    Button1->setFocusPolicy(Qt::NoFocus);
    Button1->setAttribute(Qt::WA_NoMousePropagation);
    closeColumn->addWidget(Button1);
    closeColumn->addStretch(1);
    row->addWidget(Panel3);

    // Label2 and Button1 are left out, since a press on them is a click and not the start of a
    // drag.
    for (QWidget* dragSurface :
         {static_cast<QWidget*>(this), static_cast<QWidget*>(Panel1), static_cast<QWidget*>(Image1),
          static_cast<QWidget*>(Label1), Panel3}) {
        dragSurface->installEventFilter(this);
    }
    connect(Button1, &QPushButton::clicked, this, &TNewVer::Button1Click);

    TimerStart = new QTimer(this);
    TimerStart->setInterval(1);
    TimerClose = new QTimer(this);
    TimerClose->setInterval(1000);
    TimerLink = new QTimer(this);
    TimerLink->setInterval(100);
    connect(TimerStart, &QTimer::timeout, this, &TNewVer::TimerStartTimer);
    connect(TimerClose, &QTimer::timeout, this, &TNewVer::TimerCloseTimer);
    connect(TimerLink, &QTimer::timeout, this, &TNewVer::TimerLinkTimer);

    // Must precede the timers: TimerStartTimer takes the geometry set here as the full size to
    // grow to.
    FormCreate();
    TimerStart->start();
    TimerClose->start();
    TimerLink->start();
}

void TNewVer::FormCreate() {
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
    Image1->setPixmap(icon.pixmap(QSize(48, 48)));
    Label1->setText(environment_.Tr(QStringLiteral("UPDATE AVAILABLE")));
    Label2->setText(environment_.Tr(QStringLiteral("Click to download")) + QLatin1Char(' ') +
                    environment_.appProduct + QLatin1Char(' ') + serverVersion_);
    // A heading (or a word of the link) wider than the room beside the icon widens the
    // notice just enough; the link wraps, the heading does not.
    clientWidth_ = std::max(kClientWidth, layout()->minimumSize().width());
    setFixedSize(clientWidth_, kClientHeight);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    // Leaves a gap of 5 pixels at the right and the top. On a screen 1920 wide with its left edge
    // at 0, a notice widened to 350 lands at x = 1920 - 350 - 5 = 1565.
    move(area.left() + area.width() - clientWidth_ - 5, area.top() + 5);
}

// Returns at once while the movement runs for 100 ms, so steps that must follow it belong in done,
// which may be empty. The animation deletes itself when it stops, and since this is the
// connection's context, done is not called for a destroyed window.
void TNewVer::AnimateGeometry(const QRect& from, const QRect& to, std::function<void()> done) {
    auto* animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(kAnimationMs);
    animation->setStartValue(from);
    animation->setEndValue(to);
    connect(animation, &QPropertyAnimation::finished, this, [this, to, done] {
        setGeometry(to);
        if (done) done();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void TNewVer::TimerStartTimer() {
    TimerStart->stop();
    // Remembered before show(), so that activation can be given back afterwards; null when none of
    // the program's own windows is active.
    focusOwner_ = QApplication::activeWindow();
    const QRect full = geometry();
    // The fixed size would stop the window from shrinking to one pixel, so its minimum is lifted
    // first; the fixed size returns when the growth is done.
    setMinimumSize(1, 1);
    setGeometry(CentrePoint(full));
    show();
    AnimateGeometry(CentrePoint(full), full, [this] {
        setFixedSize(clientWidth_, kClientHeight);
        if (focusOwner_) focusOwner_->activateWindow();  // failures are of no concern
    });
}

void TNewVer::TimerCloseTimer() {
    std::int64_t& countdown = NoticeCloseCountdown();
    --countdown;
    if (countdown != 0) return;
    TimerClose->stop();
    if (!isVisible()) {
        close();
        return;
    }
    // Read afresh, so a notice that was dragged shrinks where it now stands.
    const QRect full = geometry();
    setMinimumSize(1, 1);
    // Closing hides it for good: it is not shown again in this run.
    AnimateGeometry(full, CentrePoint(full), [this] { close(); });
}

void TNewVer::TimerLinkTimer() {
    const QPoint local = Label2->mapFromGlobal(QCursor::pos());
    const bool over = Label2->rect().contains(local);
    const QColor colour =
        QApplication::palette().color(over ? QPalette::Highlight : QPalette::WindowText);
    const QPalette::ColorRole role = Label2->foregroundRole();
    QPalette palette = Label2->palette();
    // This runs ten times a second, so the palette is set only when the colour really changes.
    if (palette.color(role) != colour) {
        // Every colour group, so that the link looks the same whether or not the notice
        // is the active window.
        palette.setColor(role, colour);
        Label2->setPalette(palette);
    }
}

void TNewVer::Label2Click() {
    const QString address = NoticeAddress(updateUrl_, environment_.Host());
    try {
        TheDesktop().OpenAddress(address);
    } catch (...) {
        // Opening the browser is best effort.
    }
    // The notice closes whether or not the address could be opened.
    close();
}

void TNewVer::Button1Click() { close(); }

bool TNewVer::eventFilter(QObject* watched, QEvent* event) {
    return RouteDragEvent(watched, event);
}

}  // namespace pelmark::services
