// A push button whose picture sits a fixed distance from its left edge. The caption is
// either centred on the button (never over the picture) or follows the picture.
#pragma once

#include <QPushButton>

namespace pelmark {

class PictureButton : public QPushButton {
    Q_OBJECT
public:
    enum class CaptionPlace {
        Centred,       ///< centred on the button, moved right where the picture needs it
        AfterPicture,  ///< right after the picture, a small gap between them
    };

    PictureButton(const QString& caption, const QIcon& picture, int pictureLeft,
                  QWidget* parent = nullptr, CaptionPlace place = CaptionPlace::Centred);

    /// Where the picture is drawn, in the button's coordinates.
    QRect PictureRect() const;
    /// Where the caption's text is drawn: its left edge and its width in the button's font.
    QRect CaptionRect() const;
    /// The narrowest width that shows the picture and the whole caption.
    int FittingWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int pictureLeft_;
    CaptionPlace place_;
};

}  // namespace pelmark
