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

void DraggableWindow::FormMouseDown(QWidget*, QMouseEvent* event) { drag.Press(event); }

void DraggableWindow::FormMouseMove(QWidget*, QMouseEvent* event) { drag.Move(window_, event); }

void DraggableWindow::FormMouseUp(QWidget*, QMouseEvent*) { drag.Release(); }

bool DraggableWindow::RouteDragEvent(QObject* watched, QEvent* event) {
    auto* control = qobject_cast<QWidget*>(watched);
    if (!control) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            FormMouseDown(control, static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseMove:
            FormMouseMove(control, static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseButtonRelease:
            FormMouseUp(control, static_cast<QMouseEvent*>(event));
            return true;
        default:
            return false;
    }
}

}  // namespace pelmark
