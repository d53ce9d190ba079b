// The about window in every language we ship: each button's caption and each label's text
// fits the space its control gives it, in the fonts the desktop substitutes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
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

/// How `button`'s caption, with its picture beside it, overflows the button's contents;
/// empty when it fits.
std::string ButtonOverflow(QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    const QRect space =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const QFontMetrics metrics(button->font());
    const QRect text =
        metrics.boundingRect(space, Qt::AlignCenter | Qt::TextShowMnemonic, button->text());
    // The style puts 4 pixels between the picture and the caption.
    const int width = text.width() + (button->icon().isNull() ? 0 : button->iconSize().width() + 4);
    const int height =
        std::max(text.height(), button->icon().isNull() ? 0 : button->iconSize().height());
    if (width <= space.width() && height <= space.height()) return {};
    return "needs " + std::to_string(width) + " x " + std::to_string(height) + ", has " +
           std::to_string(space.width()) + " x " + std::to_string(space.height());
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

        for (QPushButton* button : box.findChildren<QPushButton*>()) {
            // Captions that fit keep the designed size.
            if (language.empty()) {
                EXPECT_EQ(button->font().pixelSize(), 16) << name;
            }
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
