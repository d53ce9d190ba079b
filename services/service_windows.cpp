/*
 * Links the main window's timer and menu item to the update check and opens the notice and
 * feedback windows. On a tick, the outcome of AdvanceUpdateCheck decides which widgets change, and
 * the process-wide state passed to it supplies the notice's version and address. The menu switch
 * hands over that same state.
 */
#include "services/service_windows.h"

#include <QAction>
#include <QTimer>

#include "platform/web_address.h"
#include "services/feedback_form.h"
#include "services/new_ver.h"

namespace pelmark::services {
namespace {

bool checkStarted = false;  // CheckStarted: user-interface thread only

}  // namespace

QString ServiceWindowEnvironment::Host() const {
    return host.isEmpty() ? QString::fromStdU16String(ServiceHost()) : host;
}

QString NoticeAddress(const QString& updateUrl, const QString& host) {
    return IsWebAddress(updateUrl.toStdU16String()) ? updateUrl : QStringLiteral("http://") + host;
}

void TickUpdateCheck(QTimer* timer, QAction* notificationsItem,
                     const UpdateCheckEnvironment& checkEnvironment,
                     const ServiceWindowEnvironment& windowEnvironment) {
    UpdateCheckState& state = ProcessUpdateCheck();
    const UpdateCheckProgress outcome = AdvanceUpdateCheck(checkStarted, checkEnvironment, state);
    if (outcome.disableTimer) timer->stop();
    if (outcome.enableMenuItem) notificationsItem->setEnabled(true);
    if (outcome.uncheckMenuItem) notificationsItem->setChecked(false);
    if (outcome.showNotice) {
        // Owned by nobody: it lives, hidden after closing, until the program ends.
        new TNewVer(QString::fromStdU16String(state.ServerVersion),
                    QString::fromStdU16String(state.UpdateURL), windowEnvironment);
    }
}

void SwitchUpdateNotifications(QAction* notificationsItem) {
    // The negation gives back the mark as it was before the click: an item now checked passes
    // false.
    SwitchUpdateNotifications(!notificationsItem->isChecked(), ProcessUpdateCheck());
}

void ShowFeedbackWindow(QWidget* owner, const ServiceWindowEnvironment& environment) {
    // Must come from the heap, since WA_DeleteOnClose deletes it; the pointer is dead once exec
    // returns.
    auto* form = new TFeedbackForm(environment, owner);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->exec();
}

}  // namespace pelmark::services
