#include "desktop/picture_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

namespace pelmark {
namespace {

constexpr int kCentredGap = 5;    // least room between picture and a centred caption
constexpr int kFollowingGap = 4;  // room between picture and a caption that follows it
constexpr int kRightMargin = 5;   // room between caption and the button's right edge

}  // namespace

PictureButton::PictureButton(const QString& caption, const QIcon& picture, int pictureLeft,
                             QWidget* parent, CaptionPlace place)
    : QPushButton(caption, parent), pictureLeft_(pictureLeft), place_(place) {
    setIcon(picture);
    setIconSize(QSize(24, 24));
}

QRect PictureButton::PictureRect() const {
    const QSize size = iconSize();
    return QRect(pictureLeft_, (height() - size.height()) / 2, size.width(), size.height());
}

QRect PictureButton::CaptionRect() const {
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int afterPicture = PictureRect().right() + 1;
    const int left = place_ == CaptionPlace::AfterPicture
                         ? afterPicture + kFollowingGap
                         : std::max((width() - textWidth) / 2, afterPicture + kCentredGap);
    return QRect(left, 0, textWidth, height());
}

int PictureButton::FittingWidth() const {
    const int gap = place_ == CaptionPlace::AfterPicture ? kFollowingGap : kCentredGap;
    return pictureLeft_ + iconSize().width() + gap + fontMetrics().horizontalAdvance(text()) +
           kRightMargin;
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

    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    icon().paint(&painter, PictureRect(), Qt::AlignCenter, mode);

    const QRect captionRect = CaptionRect();
    const QRect textRect(captionRect.left(), 0, width() - captionRect.left(), height());
    painter.drawItemText(textRect, Qt::AlignLeft | Qt::AlignVCenter, option.palette, isEnabled(),
                         caption, QPalette::ButtonText);
}

}  // namespace pelmark
