#include "shell/file_dialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QTreeView>

namespace pelmark {
namespace {

// A character device, not a folder: Qt can neither read a settings file below it nor make
// the folder to write one, whoever runs the program.
constexpr const char* kNowhere = "/dev/null";

// The widget dialog's first size: room for the side bar, a name column and the size,
// type and date columns in any of Qt's languages. Qt's own first size is narrower than
// its columns.
constexpr QSize kWidgetDialogSize(820, 520);

// Lets the widget dialog's columns take the width their contents need, the name column
// the rest: Qt gives the size and type columns a fixed width that a translated type name
// or a localised size does not fit. The dialog's widgets exist only once Qt has fallen
// back to them, at its first showing.
class WholeColumns : public QObject {
public:
    explicit WholeColumns(QFileDialog* dialog) : QObject(dialog), dialog_(dialog) {
        dialog->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != dialog_ || event->type() != QEvent::Show) return false;
        auto* details = dialog_->findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!details) return false;
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        dialog_->removeEventFilter(this);
        return false;
    }

private:
    QFileDialog* dialog_;
};

// Qt marks its widget dialog not to be shown while the desktop's own dialog stands in for
// it; after the dialog has closed, the mark tells which of the two the user saw.
bool ShownByTheDesktop(const QFileDialog& dialog) {
    return dialog.testAttribute(Qt::WA_DontShowOnScreen);
}

// The name the desktop's dialog confirmed: its choice without the default extension Qt
// adds to it.
QString NameAsConfirmed(QFileDialog& dialog) {
    const QString extension = dialog.defaultSuffix();
    dialog.setDefaultSuffix(QString());
    const QStringList chosen = dialog.selectedFiles();
    dialog.setDefaultSuffix(extension);
    return chosen.isEmpty() ? QString() : chosen.first();
}

// Qt's widget dialog's own question, in Qt's words and language.
bool ConfirmReplace(QFileDialog& dialog, const QString& path) {
    const QString question = QFileDialog::tr("%1 already exists.\nDo you want to replace it?")
                                 .arg(QFileInfo(path).fileName());
    return QMessageBox::warning(dialog.parentWidget(), dialog.windowTitle(), question,
                                QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes;
}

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
    dialog->setSizeGripEnabled(true);
    // The desktop's own dialog keeps its size; this one is what Qt's dialog opens at.
    QSize size = kWidgetDialogSize;
    if (const QScreen* screen = dialog->screen())
        size = size.boundedTo(screen->availableGeometry().size());
    dialog->resize(size);
    new WholeColumns(dialog);
    new CompletionListGuard(dialog);
    return dialog;
}

QString WithDefaultExtension(const QString& chosen, const QString& extension) {
    const QFileInfo info(chosen);
    if (info.exists() || info.fileName().contains(u'.')) return chosen;
    return chosen + u'.' + extension;
}

std::optional<QString> ChooseSaveFile(QFileDialog* dialog) {
    for (;;) {
        if (dialog->exec() != QDialog::Accepted) return std::nullopt;
        const QStringList chosen = dialog->selectedFiles();
        if (chosen.isEmpty()) return std::nullopt;
        const QString path = chosen.first();
        // Qt's widget dialog asked about this very name before it closed.
        const bool asked = !ShownByTheDesktop(*dialog) || NameAsConfirmed(*dialog) == path;
        if (asked || !QFileInfo::exists(path) || ConfirmReplace(*dialog, path)) return path;
        dialog->selectFile(path);
    }
}

}  // namespace pelmark
