#include "shell/failure_report.h"

#include <QApplication>
#include <QMessageBox>
#include <new>

#include "platform/failure.h"

namespace pelmark {
namespace {

FailurePresenter& Presenter() {
    static FailurePresenter presenter;
    return presenter;
}

void ShowCriticalBox(const QString& caption, const QString& text) {
    QMessageBox::critical(QApplication::activeWindow(), caption, text, QMessageBox::Ok);
}

QString MessageOfCurrentException() {
    try {
        throw;
    } catch (const Failure& failure) {
        return QString::fromStdU16String(failure.Message());
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Unknown failure");
    }
}

}  // namespace

void SetFailurePresenter(FailurePresenter presenter) { Presenter() = std::move(presenter); }

void ReportFailureMessage(const QString& message) {
    const QString caption = QString::fromUtf16(kApplicationTitle);
    const QString text = QString::fromStdU16String(WithFullStop(message.toStdU16String()));
    if (Presenter()) {
        Presenter()(caption, text);
    } else {
        ShowCriticalBox(caption, text);
    }
}

void ReportCurrentFailure() { ReportFailureMessage(MessageOfCurrentException()); }

}  // namespace pelmark
