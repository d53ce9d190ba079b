// Runs the main window the way a user's session would touch its dialogs: the open dialog
// and the save dialog are each shown and closed, then Exit ends the program. The test that
// starts it looks at the configuration folder it was given afterwards.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "shell/app_form.h"
#include "shell/pelmark_application.h"

namespace {

void CloseTheNextDialog() {
    QTimer::singleShot(0, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
}

}  // namespace

int main(int argc, char** argv) {
    pelmark::PelmarkApplication application(argc, argv);
    pelmark::TAppForm AppForm(nullptr, false);
    AppForm.show();
    CloseTheNextDialog();
    AppForm.Button1Click();
    CloseTheNextDialog();
    AppForm.ButtonSaveClick();
    QTimer::singleShot(0, AppForm.Exit1, &QAction::trigger);
    return application.exec();
}
