// The one place where a failure that escapes a command, a creation step or a handler of
// any window is shown: a critical box on the desktop (see desktop.h), the application
// title as caption and the message with its full stop.
#pragma once

#include <QString>

namespace pelmark {

/// The application title, the caption of every message box.
inline constexpr char16_t kApplicationTitle[] = u"Pelmark";

/// Shows the error box for the exception currently being handled (call inside a catch).
/// A Failure shows its message; any other exception its what() text.
void ReportCurrentFailure();

/// Shows the error box for a message as a failure carries it (without the full stop).
void ReportFailureMessage(const QString& message);

/// Runs `step` and reports a failure that escapes it; returns false when one did.
template <typename Step>
bool RunReportingFailure(Step&& step) {
    try {
        step();
        return true;
    } catch (...) {
        ReportCurrentFailure();
        return false;
    }
}

}  // namespace pelmark
