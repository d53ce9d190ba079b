#include "desktop/failure_report.h"

#include <QApplication>
#include <new>

#include "desktop/desktop.h"
#include "platform/failure.h"

namespace pelmark {
namespace {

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

void ReportFailureMessage(const QString& message) {
    const QString caption = QString::fromUtf16(kApplicationTitle);
    const QString text = QString::fromStdU16String(WithFullStop(message.toStdU16String()));
    TheDesktop().ShowMessage(QApplication::activeWindow(), QMessageBox::Critical, caption, text);
}

void ReportCurrentFailure() { ReportFailureMessage(MessageOfCurrentException()); }

}  // namespace pelmark
