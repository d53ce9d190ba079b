// The one place where a failure that escapes a command or a creation step is shown: a
// critical box with the application title as caption and the message with its full stop.
#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace pelmark {

/// The application title, the caption of every message box.
inline constexpr char16_t kApplicationTitle[] = u"Pelmark";

/// Shows one failure box; tests install one that records instead of blocking.
using FailurePresenter = std::function<void(const QString& caption, const QString& text)>;

/// Replaces the presenter; an empty function restores the critical message box.
void SetFailurePresenter(FailurePresenter presenter);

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
