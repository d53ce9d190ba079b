#include "desktop/desktop_keys.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>

namespace pelmark {

void OpenMenuOnF10(QMainWindow* window, QMenu* menu) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F10), window);
    QObject::connect(shortcut, &QShortcut::activated, window,
                     [window, menu] { window->menuBar()->setActiveAction(menu->menuAction()); });
}

void OpenContextMenuOnShiftF10(QWidget* window) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), window);
    QObject::connect(shortcut, &QShortcut::activated, window, [window] {
        QWidget* focus = QApplication::focusWidget();
        OpenContextMenuAtCaret(focus && window->isAncestorOf(focus) ? focus : window);
    });
}

void OpenContextMenuAtCaret(QWidget* control) {
    if (!control || !control->isEnabled()) return;
    const QPoint at = control->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, control->mapToGlobal(at));
    QApplication::sendEvent(control, &event);
}

void ClickOnEnter(QLineEdit* field, QPushButton* button) {
    QObject::connect(field, &QLineEdit::returnPressed, button, [button] {
        if (button->isEnabled()) button->click();
    });
}

}  // namespace pelmark
