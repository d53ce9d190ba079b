// Moving a frameless or tool window by dragging any of its surfaces with the mouse.
#pragma once

class QEvent;
class QMouseEvent;
class QObject;
class QWidget;

namespace pelmark {

/// Any button but the right one grabs the window; each move shifts it by the distance the
/// pointer travelled on the screen since the last event; a release lets go.
struct WindowDrag {
    void Press(const QMouseEvent* event);
    void Move(QWidget* window, const QMouseEvent* event);
    void Release() { dragging = false; }

    bool dragging = false;
    int dx = 0;  ///< screen position of the pointer at the last press or move
    int dy = 0;
};

/// A window that its surfaces drag: the handlers FormMouseDown, FormMouseMove and
/// FormMouseUp, which the window attaches to itself and, through RouteDragEvent in its
/// event filter, to each surface.
class DraggableWindow {
public:
    explicit DraggableWindow(QWidget* window) : window_(window) {}

    void FormMouseDown(QWidget* control, QMouseEvent* event);
    void FormMouseMove(QWidget* control, QMouseEvent* event);
    void FormMouseUp(QWidget* control, QMouseEvent* event);

    /// Hands a mouse press, move or release on the surface `watched` to the handlers and
    /// returns true for those three, which the surface then does not see; false for any
    /// other event.
    bool RouteDragEvent(QObject* watched, QEvent* event);

    WindowDrag drag;

private:
    QWidget* window_;
};

}  // namespace pelmark
