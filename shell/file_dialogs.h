// The main window's open and save dialogs: they keep no state between runs, leave no
// completion list behind when they close, and the open dialog adds its default extension
// only to a name that does not exist as typed.
#pragma once

#include <QString>

class QFileDialog;
class QWidget;

namespace pelmark {

/// Qt's file dialog stores its last folder, history and view in the user's configuration
/// folder when it is destroyed, and reads them back when it is made. This points Qt's own
/// settings of both scopes at a place that can hold no file, so nothing is read or written.
/// Call it once, before the first dialog is made.
void KeepNoDialogState();

/// A file dialog with the settings both of the main window's dialogs share (resizable, the
/// widget dialog so that it behaves the same on every desktop); its completion list never
/// outlives the dialog's visibility.
QFileDialog* CreateFileDialog(QWidget* parent);

/// The file an open dialog names: `chosen` itself when it exists (a file or a folder) or
/// its name has a dot in it; otherwise `chosen` with "." + `extension` added.
QString WithDefaultExtension(const QString& chosen, const QString& extension);

}  // namespace pelmark
