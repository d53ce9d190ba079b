// The main window's open and save dialogs: the desktop's own where it has them, Qt's
// widget dialog elsewhere. They keep no state of the program's between runs, leave no
// completion list behind when they close, and the open dialog adds its default extension
// only to a name that does not exist as typed.
#pragma once

#include <QString>
#include <optional>

class QFileDialog;
class QWidget;

namespace pelmark {

/// Qt's file dialog stores its last folder, history and view in the user's configuration
/// folder when it is destroyed, and reads them back when it is made. This points Qt's own
/// settings of both scopes at a place that can hold no file, so nothing is read or written.
/// Call it once, before the first dialog is made.
void KeepNoDialogState();

/// A resizable file dialog with the settings both of the main window's dialogs share. Qt
/// shows the desktop's own dialog where the desktop offers one (through its platform
/// theme or the desktop portal) and its widget dialog otherwise; the widget dialog opens
/// large enough for its columns, which always show their contents whole, and its
/// completion list never outlives the dialog's visibility.
QFileDialog* CreateFileDialog(QWidget* parent);

/// The file an open dialog names: `chosen` itself when it exists (a file or a folder) or
/// its name has a dot in it; otherwise `chosen` with "." + `extension` added.
QString WithDefaultExtension(const QString& chosen, const QString& extension);

/// Shows a save dialog until the user names a file or cancels (nothing). Both dialogs ask
/// before a file is replaced, but the desktop's asks about the name as typed, and Qt adds
/// the default extension only after it has closed; where that makes the name of another
/// existing file, the question is asked here, in the words of Qt's own dialog, and "No"
/// shows the dialog again.
std::optional<QString> ChooseSaveFile(QFileDialog* dialog);

}  // namespace pelmark
