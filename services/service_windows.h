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

/// One tick of the main window's update-check timer: starts the check on the first tick;
/// once it has finished, stops the timer, enables (and maybe unchecks) the menu item and,
/// when an update is available, creates the update notice, which shows itself.
void TickUpdateCheck(QTimer* timer, QAction* notificationsItem,
                     const UpdateCheckEnvironment& checkEnvironment,
                     const ServiceWindowEnvironment& windowEnvironment);

/// The "Update Notifications" item was triggered: Qt has already moved the check mark, so
/// "ShowUpdate" is written to match the mark now shown ("1" checked, "0" not). A failed
/// write raises pelmark::Failure.
void SwitchUpdateNotifications(QAction* notificationsItem);

/// A new feedback window over `owner`, shown modally, destroyed on close.
void ShowFeedbackWindow(QWidget* owner, const ServiceWindowEnvironment& environment);

}  // namespace pelmark::services
