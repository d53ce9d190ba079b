// A push button whose picture sits a fixed distance from its left edge, caption centred.
#pragma once

#include <QPushButton>

namespace pelmark {

class PictureButton : public QPushButton {
    Q_OBJECT
public:
    PictureButton(const QString& caption, const QIcon& picture, int pictureLeft,
                  QWidget* parent = nullptr);

    int PictureLeft() const { return pictureLeft_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int pictureLeft_;
};

}  // namespace pelmark
