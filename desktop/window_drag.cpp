#include "desktop/window_drag.h"

#include <QMouseEvent>
#include <QWidget>

namespace pelmark {

void WindowDrag::Press(const QMouseEvent* event) {
    if (event->button() == Qt::RightButton) return;
    const QPoint screen = event->globalPosition().toPoint();
    dx = screen.x();
    dy = screen.y();
    dragging = true;
}

void WindowDrag::Move(QWidget* window, const QMouseEvent* event) {
    if (!dragging) return;
    const QPoint screen = event->globalPosition().toPoint();
    window->move(window->x() + screen.x() - dx, window->y() + screen.y() - dy);
    dx = screen.x();
    dy = screen.y();
}

}  // namespace pelmark
