// Buttons with a picture at a fixed left margin: where picture and caption are painted.
#include "desktop/picture_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <functional>
#include <utility>

#include "localisation/translate_form.h"
#include "services/feedback_form.h"

namespace pelmark {
namespace {

/// The first and last pixel column in which the button looks different after `change`;
/// (-1, -1) when nothing changed.
std::pair<int, int> ChangedColumns(PictureButton* button, const std::function<void()>& change) {
    const QImage before = button->grab().toImage();
    change();
    const QImage after = button->grab().toImage();
    int first = -1, last = -1;
    for (int x = 0; x < before.width(); ++x) {
        for (int y = 0; y < before.height(); ++y) {
            if (before.pixel(x, y) == after.pixel(x, y)) continue;
            if (first < 0) first = x;
            last = x;
            break;
        }
    }
    return {first, last};
}

std::pair<int, int> CaptionColumns(PictureButton* button) {
    const QString caption = button->text();
    const auto columns = ChangedColumns(button, [&] { button->setText(QString()); });
    button->setText(caption);
    return columns;
}

std::pair<int, int> PictureColumns(PictureButton* button) {
    const QIcon picture = button->icon();
    const auto columns = ChangedColumns(button, [&] { button->setIcon(QIcon()); });
    button->setIcon(picture);
    return columns;
}

QIcon Square() {
    QPixmap square(24, 24);
    square.fill(Qt::red);
    return QIcon(square);
}

TEST(PictureButtonTest, SendAndOkShowTheirPictureFivePixelsInAndTheCaptionAfterIt) {
    services::ServiceWindowEnvironment service;
    service.appProduct = QStringLiteral("Pelmark");
    services::TFeedbackForm feedback(service);
    LanguageWindowEnvironment language;
    TTranslateForm translate(language);
    const std::pair<const char*, PictureButton*> buttons[] = {{"feedback Send", feedback.BitBtn1},
                                                              {"language OK", translate.Button1}};
    for (const auto& [name, button] : buttons) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(button->icon().isNull());
        EXPECT_EQ(button->PictureRect().left(), 5);
        const auto [pictureFirst, pictureLast] = PictureColumns(button);
        EXPECT_GE(pictureFirst, 5);
        EXPECT_LE(pictureLast, button->PictureRect().right());
        // The caption follows the picture after a small gap, far left of the centre.
        const auto [captionFirst, captionLast] = CaptionColumns(button);
        EXPECT_GT(captionFirst, button->PictureRect().right());
        EXPECT_LE(captionFirst, button->PictureRect().right() + 8);
        EXPECT_LT(captionLast, button->width() / 2);
    }
}

TEST(PictureButtonTest, ACentredCaptionStaysCentredAndClearOfThePicture) {
    struct Case {
        QString caption;
        int width;
    };
    const Case cases[] = {{QStringLiteral("Filter"), 182},
                          {QStringLiteral("A caption longer than its button"), 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        PictureButton button(c.caption, Square(), 5);
        button.setFixedSize(c.width, 30);
        const auto [pictureFirst, pictureLast] = PictureColumns(&button);
        EXPECT_EQ(pictureFirst, 5);
        EXPECT_EQ(pictureLast, 5 + 24 - 1);
        const auto [captionFirst, captionLast] = CaptionColumns(&button);
        EXPECT_GT(captionFirst, pictureLast);
        const int textWidth = button.fontMetrics().horizontalAdvance(c.caption);
        if (textWidth + 2 * (pictureLast + 6) <= c.width)
            EXPECT_NEAR(captionFirst + captionLast, c.width, 4);  // centred
        else
            EXPECT_LE(captionFirst, pictureLast + 8);  // pushed only as far as the picture needs
    }
}

}  // namespace
}  // namespace pelmark
