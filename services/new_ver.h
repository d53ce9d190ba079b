// TNewVer: the update notice. A small frameless window at the top right of the primary
// screen that names the product and the new version; a click on that text opens the
// download address. It stays on top, takes no focus, has no task-bar entry, can be
// dragged, and closes itself 11 seconds after it was created.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "desktop/window_drag.h"
#include "services/service_windows.h"

class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace pelmark::services {

/// The process-wide close countdown: 11 at start, never reset, one notice uses it up.
std::int64_t& NoticeCloseCountdown();

class TNewVer : public QWidget, public DraggableWindow {
    Q_OBJECT
public:
    TNewVer(const QString& serverVersion, const QString& updateUrl,
            const ServiceWindowEnvironment& environment);

    // Event handlers
    void FormCreate();
    void TimerStartTimer();
    void TimerCloseTimer();
    void TimerLinkTimer();
    void Label2Click();
    void Button1Click();
    // FormMouseDown, FormMouseMove, FormMouseUp: DraggableWindow

    // Components
    QFrame* Panel1;
    QLabel* Image1;
    QWidget* Panel2;
    QLabel* Label1;
    QLabel* Label2;
    QWidget* Panel3;
    QPushButton* Button1;
    QTimer* TimerStart;
    QTimer* TimerClose;
    QTimer* TimerLink;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AnimateGeometry(const QRect& from, const QRect& to, std::function<void()> done);

    int clientWidth_ = 320;  ///< as designed, or wider where a translation needs it
    QString serverVersion_;
    QString updateUrl_;
    ServiceWindowEnvironment environment_;
    QPointer<QWidget> focusOwner_;
};

}  // namespace pelmark::services
