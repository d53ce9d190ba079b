// Moving a frameless or tool window by dragging any of its surfaces with the mouse.
#pragma once

class QMouseEvent;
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

}  // namespace pelmark
