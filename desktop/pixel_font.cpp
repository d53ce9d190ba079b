#include "desktop/pixel_font.h"

#include <QApplication>

namespace pelmark {

QFont PixelFont(int pixels, FontStyle style) {
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setBold(style.bold);
    font.setUnderline(style.underline);
    return font;
}

}  // namespace pelmark
