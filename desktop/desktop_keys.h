// The keys a Linux desktop program answers to besides its menus' shortcuts, where Qt
// leaves them to the program: F10 opens the menu bar, Shift+F10 the focused control's
// context menu, Enter in a text field presses the window's button.
#pragma once

class QLineEdit;
class QMainWindow;
class QMenu;
class QPushButton;
class QWidget;

namespace pelmark {

/// F10 in `window` opens `menu`, the menu bar's first, as a click on its title does; the
/// arrow keys go on from there.
void OpenMenuOnF10(QMainWindow* window, QMenu* menu);

/// Shift+F10 in `window` opens the focused control's context menu at its caret, as the
/// Menu key does.
void OpenContextMenuOnShiftF10(QWidget* window);

/// Opens `control`'s context menu as the keyboard does: at the caret the control reports,
/// or amid the control when it has none. A control without a menu of its own passes the
/// request on to its parents.
void OpenContextMenuAtCaret(QWidget* control);

/// Enter in `field` clicks `button` when the button is enabled.
void ClickOnEnter(QLineEdit* field, QPushButton* button);

}  // namespace pelmark
