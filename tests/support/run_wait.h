// Window tests: a press of "Filter" starts a run on its own thread; this waits, handling
// the window's events, until the run has ended and the window shows its outcome.
#pragma once

#include <QApplication>
#include <QElapsedTimer>

#include "shell/app_form.h"

namespace pelmark::testing {

inline void WaitForRunEnd(TAppForm& form) {
    QElapsedTimer waited;
    waited.start();
    while (form.RunGoesOn() && waited.elapsed() < 120'000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace pelmark::testing
