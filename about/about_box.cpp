#include "about/about_box.h"

#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSvgRenderer>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "desktop/clickable_label.h"
#include "desktop/desktop.h"
#include "desktop/pixel_font.h"
#include "desktop/screen_centre.h"
#include "platform/tick.h"

// Q_INIT_RESOURCE declares a function at the place where it is used, so it has to stand outside
// any namespace; inside pelmark::about it would name a function that does not exist.
static void RegisterAboutPictures() { Q_INIT_RESOURCE(about); }

namespace pelmark::about {
namespace {

constexpr int kClientWidth = 446;
constexpr int kClientHeight = 374;
constexpr int kTickMs = 50;
constexpr int kEggStepMs = 5;
constexpr int kEggStepPixels = 5;
constexpr std::uint32_t kPopupReopenMs = 100;

QString AboutPicturePath(const QString& name) {
    // The static initialiser registers the compiled-in pictures once, when the first path is asked
    // for, so no caller gets a path before its picture can be loaded.
    static const bool registered = (RegisterAboutPictures(), true);
    (void)registered;
    return QStringLiteral(":/about/") + name + QStringLiteral(".svg");
}

/// The largest font of the window's face whose line height fits `cellHeight`.
QFont CellFont(int cellHeight) {
    QFont font = QApplication::font();
    // A font's line height is usually more than its pixel size, so sizes are tried from the cell
    // height down until one fits. If none does, size 2 is kept.
    for (int pixels = cellHeight; pixels > 1; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).height() <= cellHeight) break;
    }
    return font;
}

/// `svg` rendered at `size` device-independent pixels for the scale `ratio`.
QPixmap RenderPicture(const QString& svg, const QSize& size, qreal ratio) {
    // The image gets the real pixel count: 346 x 105 at ratio 2 becomes 692 x 210. The same ratio
    // set on the pixmap below makes it count as 346 x 105 again, so it gets sharper and not
    // larger.
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    QPainter painter(&image);
    renderer.render(&painter);
    // The painter has to finish with the image before the pixmap is made from it.
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QColor ToColour(const Rgb& rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

const char kButtonStyle[] =
    "QPushButton { color: white; background: #1c1c1c; border: 1px solid #6a6a6a;"
    " border-radius: 2px; padding: 0 4px; }"
    "QPushButton:hover { background: #2a2a2a; border-color: #94fc62; }"
    "QPushButton:pressed { background: #0e0e0e; }"
    "QPushButton:focus { border-color: #94fc62; }";

constexpr int kCaptionPixels = 16;
constexpr int kButtonWidth = 122;
/// The least room left between a grown button and the information panel's edge.
constexpr int kPanelMargin = 2;
constexpr int kSmallestCaptionPixels = 9;
/// The space the button's style leaves between a picture and the caption beside it.
constexpr int kPictureSpacing = 4;

/// The width `button` needs for its caption, with the picture beside it, in `font`.
int NeededWidth(const QPushButton* button, const QFont& font) {
    // The style is asked which part of the button's present width is left for its contents. What
    // remains is border and padding, and that plus text and picture is the width needed.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    const QRect space =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const int picture = button->icon().isNull() ? 0 : button->iconSize().width() + kPictureSpacing;
    // TextShowMnemonic keeps an & that marks a shortcut key from being measured as a character.
    const QRect text = QFontMetrics(font).boundingRect(
        space, Qt::AlignCenter | Qt::TextShowMnemonic, button->text());
    return button->width() - space.width() + text.width() + picture;
}

/// A translated caption may be longer than the buttons were made for. Both buttons then grow
/// to the same width, just enough for the longer caption: `left` towards the panel's left
/// edge, `right` towards its right edge, so the pair stays centred. Where even the widest
/// pair the panel holds is too narrow, both captions take the largest smaller font that fits.
void FitCaptions(QPushButton* left, QPushButton* right) {
    const int designed = kButtonWidth;
    const int rightEdge = left->x() + left->width();
    // Both buttons share one width, so the tighter side decides. As laid out in the constructor,
    // the left button ends at 49 + 122 = 171 and can grow to 169; the right one starts at 177 and
    // can grow to 350 - 2 - 177 = 171. That makes widest 169.
    const int widest = std::min(rightEdge - kPanelMargin,
                                left->parentWidget()->width() - kPanelMargin - right->x());
    QFont font = PixelFont(kCaptionPixels);
    int width = designed;
    // The size goes down from 16 one pixel at a time and stops at 9 even if a caption is still too
    // wide; the clamp after the loop then keeps the buttons inside the panel.
    for (;; font.setPixelSize(font.pixelSize() - 1)) {
        width = std::max({designed, NeededWidth(left, font), NeededWidth(right, font)});
        if (width <= widest || font.pixelSize() == kSmallestCaptionPixels) break;
    }
    width = std::min(width, widest);
    // Moving x by the added width leaves the right edge where it was, so the gap between the two
    // buttons does not change.
    left->setGeometry(rightEdge - width, left->y(), width, left->height());
    right->resize(width, right->height());
    left->setFont(font);
    right->setFont(font);
}

}  // namespace

TMatrixRain& MatrixRain() {
    // Created on first use and kept until the program ends, so the drops and frameCount of an
    // earlier window are still here when the next one opens. StartMatrix starts both afresh.
    static TMatrixRain rain;
    return rain;
}

QString CreditsAddress(const QString& host) {
    return QStringLiteral("https://") + host +
           QStringLiteral("/blog/credits-and-acknowledgements/");
}

QString UninstallAddress(const QString& host) {
    return QStringLiteral("http://") + host +
           QStringLiteral("/blog/how-to-uninstall-korvane-software/");
}

QString HomeAddress(const QString& host) { return QStringLiteral("http://") + host + u'/'; }

// The order counts: hooks first, then size and palette, widgets, timers and connections, and
// FormCreate last, because it asks outerSize for the window's size and fills widgets that must
// exist by then.
TAboutBox::TAboutBox(const AboutEnvironment& environment, QWidget* parent)
    : QDialog(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      DraggableWindow(this),
      environment_(environment) {
    popupMenu = [](QMenu* menu, const QPoint& screenPoint) { menu->exec(screenPoint); };
    tickCount = [] { return TickCount(); };
    outerSize = [this] {
        // The frame as the window system reports it: none until the window manager has
        // framed the window. (frameGeometry() is one pixel short of the client size then.)
        const QWindow* window = windowHandle();
        // Until the native window exists there is no handle. The empty margins then give the
        // client size, which TakeOuterSize reads as not framed yet.
        return size().grownBy(window ? window->frameMargins() : QMargins());
    };

    // paintEvent covers each requested rectangle from surface_, so Qt need not clear the
    // background before it, which could flicker at every tick.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(kClientWidth, kClientHeight);
    setFont(PixelFont(11));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, Qt::white);
    setPalette(black);

    PanelEgg = new QFrame(this);
    PanelEgg->setGeometry(0, 0, 324, 220);
    PanelEgg->setAutoFillBackground(true);
    PanelEgg->hide();
    ImageEgg = new QLabel(PanelEgg);
    ImageEgg->setGeometry(2, 0, 320, 220);
    ImageEgg->setScaledContents(true);

    Panel1 = new QFrame(this);
    Panel1->setGeometry(48, 42, 350, 291);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setAutoFillBackground(true);
    Panel1->setFont(PixelFont(11));

    Image2 = new QLabel(Panel1);
    Image2->setGeometry(2, 2, 346, 105);
    Image2->setScaledContents(true);

    Bevel1 = new QFrame(Panel1);
    Bevel1->setGeometry(9, 122, 34, 34);
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Image1 = new QLabel(Panel1);
    Image1->setGeometry(10, 123, 32, 32);
    Image1->setAlignment(Qt::AlignCenter);

    Label2 = new QLabel(Panel1);
    Label2->setGeometry(49, 122, 290, 40);
    Label2->setWordWrap(true);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label2->setFont(PixelFont(16));

    BitBtn1 = new QPushButton(Panel1);
    BitBtn1->setGeometry(49, 224, kButtonWidth, 33);
    BitBtn2 = new QPushButton(Panel1);
    BitBtn2->setGeometry(177, 224, kButtonWidth, 33);
    // The arrow follows the caption.
    BitBtn2->setLayoutDirection(Qt::RightToLeft);
    for (QPushButton* button : {BitBtn1, BitBtn2}) {
        button->setFont(PixelFont(kCaptionPixels));
        button->setStyleSheet(QString::fromLatin1(kButtonStyle));
        // In a dialog, push buttons are auto-default unless told otherwise, and Enter would press
        // one of them.
        button->setAutoDefault(false);
    }

    auto* link = new ClickableLabel(Panel1);
    connect(link, &ClickableLabel::clicked, this, &TAboutBox::Label5Click);
    Label5 = link;
    const int linkHeight = QFontMetrics(PixelFont(11)).height() + 2;
    // The height follows the font, so the top is worked out from the panel's height of 291,
    // leaving 2 pixels for the frame at the bottom.
    Label5->setGeometry(2, 291 - 2 - linkHeight, 346, linkHeight);
    Label5->setAlignment(Qt::AlignCenter);
    Label5->setFont(PixelFont(11, {.underline = true}));
    QPalette lime = Label5->palette();
    lime.setColor(QPalette::WindowText, QColor(0, 255, 0));
    Label5->setPalette(lime);
    // A port is left out of the visible text: "host:port" shows as "host". The tooltip and the
    // click use the full value.
    Label5->setText(environment_.host.section(u':', 0, 0));
    Label5->setToolTip(HomeAddress(environment_.host));

    tmTimer = new QTimer(this);
    TimerEgg = new QTimer(this);
    TimerEgg->setInterval(kEggStepMs);

    PopupMenu1 = new QMenu(this);
    Credits1 = PopupMenu1->addAction(QString());
    Howtouninstall1 = PopupMenu1->addAction(QString());
    LicensePrivacyPolicy1 = PopupMenu1->addAction(QString());

    // These children receive mouse events before the window does, so the window filters them to
    // see drags and double-clicks made on top of them. The casts give the list a single element
    // type.
    for (QWidget* surface : {static_cast<QWidget*>(Panel1), static_cast<QWidget*>(Image1),
                             static_cast<QWidget*>(Label2), static_cast<QWidget*>(Image2),
                             static_cast<QWidget*>(ImageEgg)}) {
        surface->installEventFilter(this);
    }
    BitBtn1->installEventFilter(this);
    BitBtn2->installEventFilter(this);

    connect(tmTimer, &QTimer::timeout, this, &TAboutBox::tmTimerTimer);
    connect(TimerEgg, &QTimer::timeout, this, &TAboutBox::TimerEggTimer);
    connect(BitBtn1, &QPushButton::clicked, this, &TAboutBox::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TAboutBox::BitBtn2Click);
    connect(Credits1, &QAction::triggered, this, &TAboutBox::Credits1Click);
    connect(Howtouninstall1, &QAction::triggered, this, &TAboutBox::Howtouninstall1Click);
    connect(LicensePrivacyPolicy1, &QAction::triggered, this,
            &TAboutBox::LicensePrivacyPolicy1Click);

    FormCreate();
}

TAboutBox::~TAboutBox() {
    // The timers are children, deleted by the base class only after members such as surface_ are
    // gone. Stopping them here ends the ticks while everything they use still exists.
    tmTimer->stop();
    TimerEgg->stop();
}

QString TAboutBox::Tr(const QString& english) const {
    // Calling an empty std::function throws, so without a translator the English text is returned
    // as it is.
    return environment_.translate ? environment_.translate(english) : english;
}

// ---- creation ---------------------------------------------------------------------------

void TAboutBox::FormCreate() {
    TMatrixRain& rain = MatrixRain();
    // Set before StartMatrix, because ResetMatrix measures these characters to find the widest
    // one.
    rain.matrixChars = u"qel";
    StartMatrix();
    // The product name goes in after translation, so a translated title can have %s at any
    // position.
    setWindowTitle(
        Tr(QStringLiteral("About %s")).replace(QStringLiteral("%s"), environment_.appProduct));
    if (!environment_.icon.isNull())
        Image1->setPixmap(environment_.icon.pixmap(QSize(32, 32), devicePixelRatioF()));
    Label2->setText(environment_.appProduct + u' ' + environment_.appVersion);
    BitBtn1->setText(Tr(QStringLiteral("OK")));
    BitBtn2->setText(Tr(QStringLiteral("Info")));
    BitBtn2->setIcon(QIcon(AboutPicturePath(QStringLiteral("arrow"))));
    BitBtn2->setIconSize(QSize(16, 16));
    // Captions, icon and icon size have to be set by now, since NeededWidth reads all three.
    FitCaptions(BitBtn1, BitBtn2);
    Credits1->setText(Tr(QStringLiteral("Acknowledgements...")));
    Howtouninstall1->setText(Tr(QStringLiteral("How to uninstall...")));
    LicensePrivacyPolicy1->setText(Tr(QStringLiteral("License...")));
    HighDPIImageYukle();
    // Centred in the client area: (446 - 324) / 2 = 61 and (374 - 220) / 2 = 77.
    PanelEgg->move((width() - PanelEgg->width()) / 2, (height() - PanelEgg->height()) / 2);
}

void TAboutBox::HighDPIImageYukle() {
    // Kept so that FollowScreen can tell whether the pictures still match the window's scale.
    pictureScale_ = devicePixelRatioF();
    Image2->clear();
    Image2->setPixmap(
        RenderPicture(AboutPicturePath(QStringLiteral("logo")), Image2->size(), pictureScale_));
    ImageEgg->clear();
    ImageEgg->setPixmap(
        RenderPicture(AboutPicturePath(QStringLiteral("cat")), ImageEgg->size(), pictureScale_));
}

void TAboutBox::FormAfterMonitorDpiChanged() { HighDPIImageYukle(); }

void TAboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The window handle does not exist in the constructor, so the screen is followed from the
    // first show. The flag keeps later shows from connecting the lambda again, which
    // Qt::UniqueConnection cannot prevent for lambdas.
    if (!followingScreen_ && windowHandle()) {
        followingScreen_ = true;
        // Moving to another screen can change the scale, and so can a new setting on the same
        // screen, so both are watched. The unique connection matters when the window comes back to
        // a screen it was on before.
        connect(windowHandle(), &QWindow::screenChanged, this, [this](QScreen* screen) {
            if (screen)
                connect(screen, &QScreen::logicalDotsPerInchChanged, this, &TAboutBox::FollowScreen,
                        Qt::UniqueConnection);
            FollowScreen();
        });
        if (QScreen* current = windowHandle()->screen())
            connect(current, &QScreen::logicalDotsPerInchChanged, this, &TAboutBox::FollowScreen,
                    Qt::UniqueConnection);
    }
    // Catches a scale that changed between construction and showing, for which no signal was
    // connected yet.
    FollowScreen();
}

void TAboutBox::FollowScreen() {
    const qreal ratio = devicePixelRatioF();
    // Pictures and surface are compared separately because they are renewed separately:
    // PrepareSurface may already have run for the new scale through a resize. With an unchanged
    // ratio nothing is redrawn, so extra signals cost little.
    if (ratio != pictureScale_) FormAfterMonitorDpiChanged();
    // The characters drawn so far were for the old scale; the animation draws anew.
    if (ratio != surface_.devicePixelRatio()) PrepareSurface();
}

// ---- the falling characters -------------------------------------------------------------

void TAboutBox::StartMatrix() {
    // ResetMatrix reseeds the drops but leaves frameCount alone, so it is set here. TakeOuterSize
    // has to run before ResetMatrix, which divides that size into cells.
    MatrixRain().frameCount = 0;
    outCanvas = &surface_;
    TakeOuterSize();
    ResetMatrix();
    tmTimer->setInterval(kTickMs);
    tmTimer->start();
}

void TAboutBox::TakeOuterSize() {
    const QSize outer = outerSize();
    bitmapWidth = outer.width();
    bitmapHeight = outer.height();
    // Before the window manager has framed the window its outer size is the client size.
    framed_ = outer != size();
}

void TAboutBox::RetakeOuterSizeOnceFramed() {
    // The window is created, and the animation started, before the window manager frames
    // it; the frame comes some time after the window is shown. The first tick that sees it
    // takes the framed size, which is then kept like the size taken at start.
    if (framed_) return;
    const int width = bitmapWidth;
    const int height = bitmapHeight;
    TakeOuterSize();
    // While no frame has arrived the size stays the same and the drops fall on undisturbed. They
    // are seeded anew only when the size differs, since the number of columns or rows may then
    // differ too.
    if (bitmapWidth != width || bitmapHeight != height) ResetMatrix();
}

void TAboutBox::PrepareSurface() {
    // Drawn at the screen's pixel ratio, so the characters are as sharp as the pictures.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // An image that already fits is kept, and the fill below blackens it either way. With the
    // ratio set on the image, painters can work in window coordinates.
    if (surface_.size() != pixels || surface_.devicePixelRatio() != ratio) {
        surface_ = QImage(pixels, QImage::Format_RGB32);
        surface_.setDevicePixelRatio(ratio);
    }
    surface_.fill(Qt::black);
    update();
}

void TAboutBox::ResetMatrix() {
    PrepareSurface();
    charWidth = 8;
    charHeight = 12;
    matrixFont_ = CellFont(charHeight);
    matrixTextWidth_ = 0;
    const QFontMetrics metrics(matrixFont_);
    // The widest character is measured because it may be wider than the 8-pixel cell; DrawDrop
    // uses it to black out enough room.
    for (char16_t c : MatrixRain().matrixChars)
        matrixTextWidth_ = std::max(matrixTextWidth_, metrics.horizontalAdvance(QChar(c)));
    // The matrix keeps the size taken when the animation started.
    matrixWidth = bitmapWidth / charWidth;
    matrixHeight = bitmapHeight / charHeight;
    // For an unframed 446 x 374 window this means 446 / 8 = 55 columns and 374 / 12 = 31 rows, so
    // 110 drops. Remainders are cut off.
    SeedDrops(MatrixRain(), matrixWidth, matrixHeight);
}

// The drops start again on a surface of the new size, but columns and rows still come from the
// outer size taken earlier.
void TAboutBox::FormResize() { ResetMatrix(); }

void TAboutBox::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    FormResize();
}

void TAboutBox::tmTimerTimer() {
    // Runs before the tick because it may replace surface_, which must not happen while the tick's
    // painter is open on it.
    RetakeOuterSizeOnceFramed();
    MatrixTick();
}

void TAboutBox::MatrixTick() {
    // One painter for the whole tick; DrawDrop paints through it.
    QPainter painter(&surface_);
    painter.setFont(matrixFont_);
    // An image accepts one painter at a time, so DrawDrop has to borrow this one. The pointer is
    // cleared afterwards because it refers to a local.
    tickPainter_ = &painter;
    // The qualified name is needed: inside the class, MatrixTick alone means the member function.
    about::MatrixTick(MatrixRain(), matrixHeight,
                      [this](TDrop& drop, char16_t c) { DrawDrop(drop, c); });
    tickPainter_ = nullptr;
}

void TAboutBox::DrawDrop(TDrop& drop, char16_t c) {
    const DropStrokes strokes = PlanDrawDrop(drop, c, charWidth, charHeight, matrixHeight);
    QPainter ownPainter;
    QPainter* painter = tickPainter_;
    // When called outside a tick there is no shared painter, so a temporary one is opened and ends
    // with this call.
    if (!painter) {
        ownPainter.begin(&surface_);
        ownPainter.setFont(matrixFont_);
        painter = &ownPainter;
    }
    const QString text(QChar(strokes.character));
    const int textWidth = std::max(strokes.cellWidth, matrixTextWidth_);
    auto drawCell = [&](int x, int y, const Rgb* colour) {
        // Characters are drawn opaque: the cell is blacked out first.
        const QRect cell(x, y, colour ? textWidth : strokes.cellWidth, strokes.cellHeight);
        painter->fillRect(cell, Qt::black);
        if (colour) {
            painter->setPen(ToColour(*colour));
            painter->drawText(cell, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
        }
        // Only the touched cell is repainted; cells beyond the client area are clipped.
        update(cell);
    };
    // Erase, trail and head are drawn in this order, so where cells overlap the head stays on top.
    // The trail covers the row above the head with the same character in a darker colour.
    drawCell(strokes.eraseX, strokes.eraseY, nullptr);
    if (strokes.hasTrail) drawCell(strokes.trailX, strokes.trailY, &strokes.trailColour);
    drawCell(strokes.headX, strokes.headY, &strokes.headColour);
}

void TAboutBox::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const qreal ratio = surface_.devicePixelRatio();
    // The source rectangle counts image pixels and the target window units: at ratio 2 the 8 x 12
    // cell at (8, 12) is copied from 16 x 24 pixels at (16, 24).
    for (const QRect& rect : event->region()) {
        const QRectF pixels(QPointF(rect.topLeft()) * ratio, QSizeF(rect.size()) * ratio);
        painter.drawImage(QRectF(rect), surface_, pixels);
    }
}

// ---- the hidden picture -----------------------------------------------------------------

void TAboutBox::Image1DblClick() {
    // A running slide is left to finish. Otherwise the picture is shown beneath the panel, and
    // TimerEggTimer then moves the panel off it.
    if (TimerEgg->isActive()) return;
    PanelEgg->show();
    PanelEgg->stackUnder(Panel1);
    TimerEgg->start();
}

void TAboutBox::TimerEggTimer() {
    // Five pixels per step, until the panel's left edge has passed the window's right edge: from
    // 48 it takes 80 steps to reach 448, the first position beyond 446.
    Panel1->move(Panel1->x() + kEggStepPixels, Panel1->y());
    if (width() < Panel1->x()) TimerEgg->stop();
}

void TAboutBox::ImageEggDblClick() {
    // Ignored while the panel is still moving. Afterwards the panel returns in one jump to x =
    // (446 - 350) / 2 = 48; its height in the window never changed.
    if (TimerEgg->isActive()) return;
    PanelEgg->hide();
    Panel1->move((width() - Panel1->width()) / 2, Panel1->y());
}

// ---- links and the "Info" menu ----------------------------------------------------------

void TAboutBox::Label5Click() { TheDesktop().OpenAddress(HomeAddress(environment_.host)); }

void TAboutBox::Credits1Click() { TheDesktop().OpenAddress(CreditsAddress(environment_.host)); }

void TAboutBox::Howtouninstall1Click() {
    TheDesktop().OpenAddress(UninstallAddress(environment_.host));
}

void TAboutBox::LicensePrivacyPolicy1Click() {
    QString folder = environment_.resourceFolder;
    if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
    const QString path = folder + QStringLiteral("license.txt");
    if (QFileInfo::exists(path)) {
        TheDesktop().OpenFile(path);
    } else {
        TheDesktop().ShowMessage(this, QMessageBox::Critical, Tr(QStringLiteral("License")),
                                 Tr(QStringLiteral("File not found!")));
    }
}

void TAboutBox::BitBtn2Click() { PopupUnderButton(BitBtn2, PopupMenu1); }

void TAboutBox::PopupUnderButton(QPushButton* button, QMenu* menu) {
    // A click on the button while its menu is open first closes the menu and then arrives here. If
    // the menu closed at tick 5000, a click at 5040 is dropped and one at 5100 opens it. Dropping
    // a click forgets the pair, so the next click opens the menu even within the 100 ms.
    if (button == lastPopupButton_ && menu == lastPopupMenu_ &&
        TicksBetween(lastPopupClosed_, tickCount()) < kPopupReopenMs) {
        lastPopupButton_ = nullptr;
        lastPopupMenu_ = nullptr;
        return;
    }
    // popupMenu returns only when the menu has closed, so the tick read after it is the closing
    // time.
    popupMenu(menu, button->mapToGlobal(QPoint(0, button->height())));
    lastPopupClosed_ = tickCount();
    lastPopupButton_ = button;
    lastPopupMenu_ = menu;
}

// ---- closing ----------------------------------------------------------------------------

void TAboutBox::BitBtn1Click() { close(); }

void TAboutBox::BitBtn1KeyDown(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) close();
}

void TAboutBox::BitBtn2KeyDown(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) close();
}

// ---- moving the window with the mouse ---------------------------------------------------

void TAboutBox::mousePressEvent(QMouseEvent* event) { FormMouseDown(this, event); }

void TAboutBox::mouseMoveEvent(QMouseEvent* event) { FormMouseMove(this, event); }

void TAboutBox::mouseReleaseEvent(QMouseEvent* event) { FormMouseUp(this, event); }

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == BitBtn1 || watched == BitBtn2) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            watched == BitBtn1 ? BitBtn1KeyDown(key) : BitBtn2KeyDown(key);
            // Escape is consumed because the handler has already closed the window, and QDialog
            // would otherwise act on the same key. Other keys go on to the button.
            return key->key() == Qt::Key_Escape;
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == Image1) Image1DblClick();
        if (watched == ImageEgg) ImageEggDblClick();
        // Double-clicks end here on all watched surfaces, also on those without an action, and do
        // not reach RouteDragEvent.
        return true;
    }
    return RouteDragEvent(watched, event);
}

// ---- the main window's command ----------------------------------------------------------

void ShowAboutBox(QWidget* parent, const AboutEnvironment& environment) {
    // The box lives on the stack: exec returns when it closes, and it is destroyed on leaving the
    // function. It is placed before exec so that it does not appear elsewhere first.
    TAboutBox box(environment, parent);
    CentreOnScreen(&box, parent);
    box.exec();
}

}  // namespace pelmark::about
