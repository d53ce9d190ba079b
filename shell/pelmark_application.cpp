#include "shell/pelmark_application.h"

#include <QTranslator>

#include "desktop/failure_report.h"
#include "shell/file_dialogs.h"
#include "shell/qt_translation.h"

namespace pelmark {

PelmarkApplication::PelmarkApplication(int& argc, char** argv)
    : QApplication(argc, argv), qtTranslation_(LoadQtTranslation(QLocale::system())) {
    KeepNoDialogState();
    if (qtTranslation_) installTranslator(qtTranslation_.get());
}

PelmarkApplication::~PelmarkApplication() = default;

bool PelmarkApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportCurrentFailure();
        return true;
    }
}

}  // namespace pelmark
