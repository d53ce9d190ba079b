#include "shell/file_dialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QSettings>

namespace pelmark {
namespace {

// A character device, not a folder: Qt can neither read a settings file below it nor make
// the folder to write one, whoever runs the program.
constexpr const char* kNowhere = "/dev/null";

// Keeps the completion lists of a dialog's text fields on screen only while the dialog is:
// Enter pressed while a list is open accepts the dialog but leaves the list, a top-level
// popup of its own, standing; and a folder's listing that arrives late can open it again.
class CompletionListGuard : public QObject {
public:
    explicit CompletionListGuard(QFileDialog* dialog) : QObject(dialog), dialog_(dialog) {
        dialog->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == dialog_ && event->type() == QEvent::Show) {
            WatchLists();
        } else if (watched == dialog_ && event->type() == QEvent::Hide) {
            for (const QPointer<QWidget>& list : lists_) {
                if (list) list->hide();
            }
        } else if (event->type() == QEvent::Show && !dialog_->isVisible()) {
            // Hidden once it has finished showing; hiding it inside its own show breaks
            // the popup's bookkeeping.
            QMetaObject::invokeMethod(static_cast<QWidget*>(watched), &QWidget::hide,
                                      Qt::QueuedConnection);
        }
        return false;
    }

private:
    // The fields are made with the dialog's widgets, which may come after the dialog itself.
    void WatchLists() {
        for (QLineEdit* field : dialog_->findChildren<QLineEdit*>()) {
            if (!field->completer()) continue;
            QWidget* list = field->completer()->popup();
            if (lists_.contains(list)) continue;
            list->installEventFilter(this);
            lists_.append(list);
        }
    }

    QFileDialog* dialog_;
    QList<QPointer<QWidget>> lists_;  // a field's completer may be replaced
};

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
    new CompletionListGuard(dialog);
    return dialog;
}

QString WithDefaultExtension(const QString& chosen, const QString& extension) {
    const QFileInfo info(chosen);
    if (info.exists() || info.fileName().contains(u'.')) return chosen;
    return chosen + u'.' + extension;
}

}  // namespace pelmark
