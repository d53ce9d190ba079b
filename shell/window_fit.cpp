#include "shell/window_fit.h"

#include <QStyle>
#include <QWidget>

namespace pelmark {

QSize FittedWindowSize(QSize designed, QSize minimum, QSize available, QSize decoration) {
    return designed.boundedTo(available - decoration).expandedTo(minimum);
}

QSize DecorationAllowance(const QWidget* window) {
    const QStyle* style = window->style();
    const int frame = 2 * (style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, window) + 4);
    return {frame, frame + style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window)};
}

}  // namespace pelmark
