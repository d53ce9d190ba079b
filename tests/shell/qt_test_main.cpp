// The widget tests share one application object, the program's own, so that failures
// reach the same error box mechanism as in the program.
#include <gtest/gtest.h>

#include <QByteArray>

#include "shell/pelmark_application.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tests drive Qt's widget file dialogs; a platform theme named by the session could
    // put the desktop's own in their place.
    qunsetenv("QT_QPA_PLATFORMTHEME");
    testing::InitGoogleTest(&argc, argv);
    pelmark::PelmarkApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
