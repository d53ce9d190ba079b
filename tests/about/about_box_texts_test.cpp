// The about window in every language we ship: each button's caption and each label's text
// fits the space its control gives it, in the fonts the desktop substitutes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QtMath>
#include <filesystem>
#include <set>

#include "about/about_box.h"
#include "localisation/language.h"
#include "platform/utf.h"

namespace pelmark::about {
namespace {

const std::string kResources = PELMARK_SHIPPED_RESOURCES;  // holds the "Languages" folder

/// The shipped language files, and "" for the English of the program itself.
std::set<std::string> Languages() {
    std::set<std::string> names = {""};
    for (const auto& entry : std::filesystem::directory_iterator(kResources + "/Languages")) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".lang.txt")) names.insert(name);
    }
    return names;
}

/// The bounding box of the pixels in which two renderings of the same size differ.
QRect Difference(const QImage& a, const QImage& b) {
    QRect box;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

/// Where `button` draws its caption, in device pixels: the pixels that change when only
/// the caption's colour does.
QRect DrawnCaption(QPushButton* button) {
    const QString sheet = button->styleSheet();
    auto drawnIn = [&](const char* colour) {
        button->setStyleSheet(sheet + QStringLiteral(" QPushButton { color: %1; }").arg(colour));
        return button->grab().toImage();
    };
    const QImage red = drawnIn("#ff0000");
    const QImage blue = drawnIn("#0000ff");
    button->setStyleSheet(sheet);
    return Difference(red, blue);
}

/// Where `button` draws its picture, in device pixels: the pixels that change when a clear
/// picture of the same size takes its place. Empty for a button without a picture.
QRect DrawnPicture(QPushButton* button) {
    if (button->icon().isNull()) return {};
    const QIcon picture = button->icon();
    const QImage with = button->grab().toImage();
    QPixmap clear(button->iconSize());
    clear.fill(Qt::transparent);
    button->setIcon(QIcon(clear));
    const QImage without = button->grab().toImage();
    button->setIcon(picture);
    return Difference(with, without);
}

std::string Describe(const QRect& r) {
    return std::to_string(r.width()) + " x " + std::to_string(r.height()) + " at " +
           std::to_string(r.x()) + "," + std::to_string(r.y());
}

/// How `button`'s caption, as its pixels show it, fails to fit: cut short, outside the
/// space the style gives the contents, pushing the picture out of it, or over the
/// picture. Empty when it fits.
std::string ButtonOverflow(QPushButton* button) {
    const qreal ratio = button->devicePixelRatioF();
    // The same caption on a button with room to spare shows how large it is when whole.
    QPushButton roomy(button->text());
    roomy.setFont(button->font());
    roomy.setStyleSheet(button->styleSheet());
    roomy.setLayoutDirection(button->layoutDirection());
    roomy.setIcon(button->icon());
    roomy.setIconSize(button->iconSize());
    roomy.resize(button->width() * 4, button->height() * 2);
    const QRect whole = DrawnCaption(&roomy);
    const QRect caption = DrawnCaption(button);
    const QRect picture = DrawnPicture(button);

    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    const QRect space =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const QRect deviceSpace(
        QPoint(qFloor(space.left() * ratio), qFloor(space.top() * ratio)),
        QPoint(qCeil((space.right() + 1) * ratio) - 1, qCeil((space.bottom() + 1) * ratio) - 1));
    // At a fractional scale a glyph's edge may fall one pixel either way.
    const int slack = ratio == qFloor(ratio) ? 0 : 1;

    if (whole.isEmpty()) return "shows no caption even with room to spare";
    if (caption.width() + slack < whole.width() || caption.height() + slack < whole.height())
        return "is cut to " + Describe(caption) + " of " + Describe(whole);
    if (!deviceSpace.contains(caption))
        return "lies at " + Describe(caption) + ", outside " + Describe(deviceSpace);
    if (!picture.isEmpty() && !deviceSpace.contains(picture))
        return "leaves its picture at " + Describe(picture) + ", outside " + Describe(deviceSpace);
    if (caption.intersects(picture))
        return "runs into the picture: " + Describe(caption) + " and " + Describe(picture);
    return {};
}

/// How `label`'s text overflows the label; empty when it fits.
std::string LabelOverflow(QLabel* label) {
    const QSize size = label->size();
    // A wrapped label needs its longest word in one line and all its lines in its height.
    const QSize needed = label->wordWrap() ? QSize(label->minimumSizeHint().width(),
                                                   label->heightForWidth(size.width()))
                                           : label->sizeHint();
    if (needed.width() <= size.width() && needed.height() <= size.height()) return {};
    return "needs " + std::to_string(needed.width()) + " x " + std::to_string(needed.height()) +
           ", has " + std::to_string(size.width()) + " x " + std::to_string(size.height());
}

TEST(AboutBoxTexts, EveryCaptionFitsItsControlInEveryShippedLanguage) {
    for (const std::string& language : Languages()) {
        LoadInterfaceLanguage(Utf8ToUtf16Lossy(language), kResources);
        AboutEnvironment environment;
        environment.appProduct = QStringLiteral("Pelmark");
        environment.appVersion = QStringLiteral("10.12");
        environment.host = QStringLiteral("www.korvane.example");
        environment.translate = [](const QString& english) {
            return QString::fromStdU16String(Translate(english.toStdU16String()));
        };
        TAboutBox box(environment);
        box.tmTimer->stop();
        box.show();
        const std::string name = language.empty() ? "English" : language;
        ASSERT_EQ(CurrentLanguageFile.empty(), language.empty()) << name;

        // The buttons grow alike, just enough, and stay a centred pair in their font size.
        const QRect ok = box.BitBtn1->geometry(), info = box.BitBtn2->geometry();
        EXPECT_EQ(ok.right() + 1, 171) << name;
        EXPECT_EQ(info.left(), 177) << name;
        EXPECT_EQ(ok.width(), info.width()) << name;
        if (language.empty()) {
            EXPECT_EQ(ok.width(), 122);
        }
        for (QPushButton* button : box.findChildren<QPushButton*>()) {
            EXPECT_EQ(button->font().pixelSize(), 16) << name;
            const std::string overflow = ButtonOverflow(button);
            EXPECT_EQ(overflow, "")
                << name << ": button \"" << button->text().toStdString() << "\" " << overflow;
        }
        for (QLabel* label : box.findChildren<QLabel*>()) {
            if (label->text().isEmpty()) continue;  // pictures
            const std::string overflow = LabelOverflow(label);
            EXPECT_EQ(overflow, "")
                << name << ": label \"" << label->text().toStdString() << "\" " << overflow;
        }
    }
    LoadInterfaceLanguage(u"", kResources + "/none");
}

}  // namespace
}  // namespace pelmark::about
