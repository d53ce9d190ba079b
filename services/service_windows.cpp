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

void TimerCheckerTimer(QTimer* TimerChecker, QAction* UpdateNotifications1,
                       const UpdateCheckEnvironment& checkEnvironment,
                       const ServiceWindowEnvironment& windowEnvironment) {
    UpdateCheckState& state = ProcessUpdateCheck();
    const TimerCheckerOutcome outcome = TimerCheckerTimer(checkStarted, checkEnvironment, state);
    if (outcome.disableTimer) TimerChecker->stop();
    if (outcome.enableMenuItem) UpdateNotifications1->setEnabled(true);
    if (outcome.uncheckMenuItem) UpdateNotifications1->setChecked(false);
    if (outcome.showNotice) {
        // Owned by nobody: it lives, hidden after closing, until the program ends.
        new TNewVer(QString::fromStdU16String(state.ServerVersion),
                    QString::fromStdU16String(state.UpdateURL), windowEnvironment);
    }
}

void UpdateNotifications1Click(QAction* UpdateNotifications1) {
    UpdateNotifications1Click(!UpdateNotifications1->isChecked(), ProcessUpdateCheck());
}

void SendFeedback1Click(QWidget* owner, const ServiceWindowEnvironment& environment) {
    auto* form = new TFeedbackForm(environment, owner);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->exec();
}

}  // namespace pelmark::services
