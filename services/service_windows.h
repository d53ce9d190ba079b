// What the main window calls for the web services, and what the two service windows
// need from the rest of the program. Widgets are touched on the user-interface thread only.
#pragma once

#include <QString>
#include <functional>

#include "services/feedback.h"
#include "services/update_check.h"

class QAction;
class QTimer;
class QWidget;

namespace pelmark::services {

/// The program values the service windows show or send.
struct ServiceWindowEnvironment {
    QString appProduct;  // AppProduct
    QString appName;     // AppName
    QString appVersion;  // AppVersion
    /// Translate of an English interface text; the identity when none is given.
    std::function<QString(const QString&)> translate;
    /// The maker's host; ServiceHost() when empty.
    QString host;
    /// How the feedback window posts; FeedbackChannelOptions() by default.
    ChannelOptions feedbackChannel = FeedbackChannelOptions();

    QString Tr(const QString& english) const { return translate ? translate(english) : english; }
    QString Host() const;
};

/// The address the notice opens: `updateUrl` when it is a web address (IsWebAddress),
/// otherwise "http://" + host.
QString NoticeAddress(const QString& updateUrl, const QString& host);

/// TAppForm::TimerCheckerTimer: starts the check on the first tick; once it has
/// finished, stops the timer, enables (and maybe unchecks) the menu item and, when an
/// update is available, creates the update notice, which shows itself.
void TimerCheckerTimer(QTimer* TimerChecker, QAction* UpdateNotifications1,
                       const UpdateCheckEnvironment& checkEnvironment,
                       const ServiceWindowEnvironment& windowEnvironment);

/// TAppForm::UpdateNotifications1Click, connected to QAction::triggered of the checkable
/// item: Qt has already moved the check mark, so "ShowUpdate" is written to match the
/// mark now shown ("1" checked, "0" not). A failed write raises pelmark::Failure.
void UpdateNotifications1Click(QAction* UpdateNotifications1);

/// TAppForm::SendFeedback1Click: a new feedback window, shown modally, destroyed on close.
void SendFeedback1Click(QWidget* owner, const ServiceWindowEnvironment& environment);

}  // namespace pelmark::services
