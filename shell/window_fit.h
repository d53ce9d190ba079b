// The size a window opens at: as designed where the screen has the room, else as much as
// the screen's free area holds with the frame the window manager adds.
#pragma once

#include <QSize>

class QWidget;

namespace pelmark {

/// `designed` where it fits in `available` less `decoration` (frame and title bar), else cut
/// to fit; never below `minimum` (the window cannot show its controls whole any smaller).
QSize FittedWindowSize(QSize designed, QSize minimum, QSize available, QSize decoration);

/// The room the window manager's frame and title bar take around `window`, as the style
/// reckons it before the window is shown.
QSize DecorationAllowance(const QWidget* window);

}  // namespace pelmark
