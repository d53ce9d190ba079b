// Placing a window at the centre of the screen it opens on.
#pragma once

class QWidget;

namespace pelmark {

/// Moves `window` so that its rectangle lies centred in the available area (the screen
/// without panels and docks) of the screen `over` is on, or of the primary screen when
/// `over` is null. The size stays as it is.
void CentreOnScreen(QWidget* window, const QWidget* over = nullptr);

}  // namespace pelmark
