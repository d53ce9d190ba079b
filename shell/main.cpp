// Entry point of the desktop program: the named lock, the application object with its
// title, the main window, and the event loop until the window closes or Exit is chosen.
#include <QGuiApplication>

#include "filter/result_writer.h"
#include "shell/app_form.h"
#include "shell/named_mutex.h"
#include "shell/pelmark_application.h"
#include "shell/pictures.h"

int main(int argc, char** argv) {
    pelmark::InstallSaveSignalCleanup();  // a save cut short leaves no temporary file
    pelmark::CreateNamedMutex("KORVANE_Pelmark");
    pelmark::PelmarkApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Pelmark"));
    QGuiApplication::setDesktopFileName(QStringLiteral("pelmark"));
    QGuiApplication::setWindowIcon(pelmark::ProgramIcon());
    pelmark::TAppForm AppForm;
    AppForm.show();
    return application.exec();
}
