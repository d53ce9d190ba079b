#include "desktop/picture_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

namespace pelmark {

PictureButton::PictureButton(const QString& caption, const QIcon& picture, int pictureLeft,
                             QWidget* parent)
    : QPushButton(caption, parent), pictureLeft_(pictureLeft) {
    setIcon(picture);
    setIconSize(QSize(24, 24));
}

void PictureButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The frame alone; picture and caption are placed here.
    const QString caption = option.text;
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);

    const QSize size = iconSize();
    const QRect pictureRect(pictureLeft_, (height() - size.height()) / 2, size.width(),
                            size.height());
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    icon().paint(&painter, pictureRect, Qt::AlignCenter, mode);

    const int textWidth = fontMetrics().horizontalAdvance(caption);
    const int left = std::max((width() - textWidth) / 2, pictureRect.right() + 6);
    const QRect textRect(left, 0, width() - left, height());
    painter.drawItemText(textRect, Qt::AlignLeft | Qt::AlignVCenter, option.palette, isEnabled(),
                         caption, QPalette::ButtonText);
}

}  // namespace pelmark
