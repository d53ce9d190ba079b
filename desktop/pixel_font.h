// The desktop's default face at a size given in pixels, as every window sets its fonts.
#pragma once

#include <QFont>

namespace pelmark {

struct FontStyle {
    bool bold = false;
    bool underline = false;
};

/// The application font at `pixels` pixels, bold and underlined as `style` says.
QFont PixelFont(int pixels, FontStyle style = {});

}  // namespace pelmark
