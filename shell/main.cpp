// Entry point of the desktop program: --help and --version, the named lock, the application
// object with its title, the main window, and the event loop until the window closes or Exit
// is chosen.
#include <QCoreApplication>
#include <QGuiApplication>

#include "filter/results/result_writer.h"
#include "shell/app_form.h"
#include "shell/information_options.h"
#include "shell/named_mutex.h"
#include "shell/pelmark_application.h"
#include "shell/pictures.h"

int main(int argc, char** argv) {
    // Answered before anything starts: there may be no display to open a window on.
    if (const auto status = pelmark::AnswerInformationOptions(argc, argv, PELMARK_VERSION))
        return *status;
    pelmark::InstallSaveSignalCleanup();  // a save cut short leaves no temporary file
    pelmark::CreateNamedMutex("KORVANE_Pelmark");
    pelmark::PelmarkApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Pelmark"));
    QGuiApplication::setDesktopFileName(QStringLiteral("pelmark"));
    QGuiApplication::setWindowIcon(pelmark::ProgramIcon());
    pelmark::TAppForm AppForm;
    // A file named on the command line ("Open with" of a file manager) is taken as a
    // dropped one; Qt has already removed its own options from the list.
    AppForm.OpenFromCommandLine(QCoreApplication::arguments().mid(1));
    AppForm.show();
    return application.exec();
}
