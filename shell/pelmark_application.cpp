#include "shell/pelmark_application.h"

#include "desktop/failure_report.h"
#include "shell/file_dialogs.h"

namespace pelmark {

PelmarkApplication::PelmarkApplication(int& argc, char** argv) : QApplication(argc, argv) {
    KeepNoDialogState();
}

bool PelmarkApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportCurrentFailure();
        return true;
    }
}

}  // namespace pelmark
