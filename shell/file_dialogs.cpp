#include "shell/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

namespace pelmark {
namespace {

// A character device, not a folder: Qt can neither read a settings file below it nor make
// the folder to write one, whoever runs the program.
constexpr const char* kNowhere = "/dev/null";

}  // namespace

void KeepNoDialogState() {
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
            QSettings::setPath(format, scope, QString::fromLatin1(kNowhere));
        }
    }
}

QFileDialog* CreateFileDialog(QWidget* parent) {
    auto* dialog = new QFileDialog(parent);
    // The desktop's own dialog would keep its own state (recent files, sizes) elsewhere.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setSizeGripEnabled(true);
    return dialog;
}

QString WithDefaultExtension(const QString& chosen, const QString& extension) {
    const QFileInfo info(chosen);
    if (info.exists() || info.fileName().contains(u'.')) return chosen;
    return chosen + u'.' + extension;
}

}  // namespace pelmark
