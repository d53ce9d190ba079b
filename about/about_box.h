// TAboutBox: the about window. Product, version, logo and icon on a black information
// panel, framed by falling green characters; an "Info" menu with the maker's pages and the
// licence text, a link to the maker's home page, and a picture hidden under the panel
// that a double-click on the icon uncovers.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>

#include "about/matrix_rain.h"
#include "desktop/window_drag.h"

class QFrame;
class QLabel;
class QMenu;
class QPainter;
class QPushButton;
class QAction;
class QTimer;

namespace pelmark::about {

/// The animation state of the about window; one window exists at a time.
TMatrixRain& MatrixRain();

/// What the window shows and where it links; the program fills it from its identity.
struct AboutEnvironment {
    QString appProduct;      ///< AppProduct
    QString appVersion;      ///< AppVersion
    QString host;            ///< the maker's web server, "host" or "host:port"
    QString resourceFolder;  ///< folder of license.txt (ResourceFolderOf), with a trailing '/'
    QIcon icon;              ///< the program's icon
    /// Translate of an English interface text; the identity when none is given.
    std::function<QString(const QString&)> translate;
};

/// The addresses the window opens for `host`.
QString CreditsAddress(const QString& host);  ///< https://host/blog/credits-and-acknowledgements/
QString UninstallAddress(
    const QString& host);                  ///< http://host/blog/how-to-uninstall-korvane-software/
QString HomeAddress(const QString& host);  ///< http://host/

class TAboutBox : public QDialog, public DraggableWindow {
    Q_OBJECT
public:
    explicit TAboutBox(const AboutEnvironment& environment, QWidget* parent = nullptr);
    ~TAboutBox() override;

    // Hooks for the outside world; tests replace them. Addresses, files and error boxes
    // go to the desktop (desktop/desktop.h).
    /// Shows `menu` at the screen point and returns when it has closed.
    std::function<void(QMenu* menu, const QPoint& screenPoint)> popupMenu;
    /// The millisecond tick.
    std::function<std::uint32_t()> tickCount;
    /// The window's outer size, the window manager's frame included.
    std::function<QSize()> outerSize;

    // Event handlers
    void FormCreate();
    void FormResize();
    void FormAfterMonitorDpiChanged();
    // FormMouseDown, FormMouseMove, FormMouseUp: DraggableWindow
    void tmTimerTimer();
    void TimerEggTimer();
    void Image1DblClick();
    void ImageEggDblClick();
    void Label5Click();
    void BitBtn1Click();
    void BitBtn1KeyDown(QKeyEvent* event);
    void BitBtn2Click();
    void BitBtn2KeyDown(QKeyEvent* event);
    void Credits1Click();
    void Howtouninstall1Click();
    void LicensePrivacyPolicy1Click();

    /// Renders the logo and the hidden picture for the window's current scale.
    void HighDPIImageYukle();

    /// The animation's routines.
    void StartMatrix();
    void ResetMatrix();
    void MatrixTick();
    void DrawDrop(TDrop& drop, char16_t c);
    /// Opens `menu` under `button`, except right after the same menu closed (100 ms), so a
    /// click that closes the menu does not open it again at once.
    void PopupUnderButton(QPushButton* button, QMenu* menu);

    /// The surface the animation draws on: the client area at the window's device pixel
    /// ratio, black where nothing is drawn.
    const QImage& Surface() const { return surface_; }
    /// The device pixel ratio the pictures were last rendered for.
    qreal PictureScale() const { return pictureScale_; }

    // Components
    QFrame* PanelEgg;
    QLabel* ImageEgg;
    QFrame* Panel1;
    QLabel* Image2;
    QFrame* Bevel1;
    QLabel* Image1;
    QLabel* Label2;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QLabel* Label5;
    QTimer* tmTimer;
    QTimer* TimerEgg;
    QMenu* PopupMenu1;
    QAction* Credits1;
    QAction* Howtouninstall1;
    QAction* LicensePrivacyPolicy1;

    // Fields
    QImage* outCanvas = nullptr;  ///< the drawing surface, not owned
    std::int32_t matrixWidth = 0;
    std::int32_t matrixHeight = 0;
    std::int32_t charWidth = 8;
    std::int32_t charHeight = 12;
    std::int32_t bitmapWidth = 0;
    std::int32_t bitmapHeight = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString Tr(const QString& english) const;
    void FollowScreen();
    void TakeOuterSize();
    void RetakeOuterSizeOnceFramed();
    void PrepareSurface();

    AboutEnvironment environment_;
    QImage surface_;
    QFont matrixFont_;
    int matrixTextWidth_ = 0;          ///< widest character of matrixChars in matrixFont_
    QPainter* tickPainter_ = nullptr;  ///< open while MatrixTick runs
    qreal pictureScale_ = 0;
    bool followingScreen_ = false;
    /// The outer size was taken with the window manager's frame. The frame arrives some
    /// time after the window is shown, so until then each tick looks again.
    bool framed_ = false;
    // The last popup of PopupUnderButton: which button and menu, and when it closed.
    QPointer<QPushButton> lastPopupButton_;
    QPointer<QMenu> lastPopupMenu_;
    std::uint32_t lastPopupClosed_ = 0;
};

/// TAppForm::About1Click: a new about window for `parent` showing `environment`, shown
/// modally and destroyed when it closes.
void ShowAboutBox(QWidget* parent, const AboutEnvironment& environment);

}  // namespace pelmark::about
