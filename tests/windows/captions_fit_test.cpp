// Every caption of the translated windows fits the control that shows it, in English, in
// each language of resources/Languages and in one whose texts are all long: no label or button text
// is wider or taller than the space its control gives it, cut off by the window or run into a
// neighbouring control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "about/about_box.h"
#include "desktop/picture_button.h"
#include "localisation/language.h"
#include "localisation/translate_form.h"
#include "platform/utf.h"
#include "services/feedback_form.h"
#include "services/new_ver.h"

namespace pelmark {
namespace {

const std::string kResources = PELMARK_RESOURCES;

/// A language: the program folder whose "Languages" folder holds its file, and the file.
struct Language {
    std::string programFolder;
    std::string file;
};

void PrintTo(const Language& language, std::ostream* out) { *out << language.file; }

/// English (no file), every shipped language, and a made-up one whose every text is much
/// longer than the English, so that each control has to grow.
std::vector<Language> LanguagesToTry() {
    std::vector<Language> languages;
    for (const auto& entry : std::filesystem::directory_iterator(kResources + "/Languages")) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".lang.txt")) languages.push_back({kResources + "/", name});
    }
    std::sort(languages.begin(), languages.end(),
              [](const Language& a, const Language& b) { return a.file < b.file; });
    languages.insert(languages.begin(), {kResources + "/", "English"});
    languages.push_back({std::string(PELMARK_TEST_DATA) + "/", "Lengthy.lang.txt"});
    return languages;
}

QString Tr(const QString& english) {
    return QString::fromStdU16String(Translate(english.toStdU16String()));
}

/// A window as the program opens it, with the names of its captioned controls.
struct OpenWindow {
    std::string name;
    std::unique_ptr<QWidget> window;
    std::map<const QWidget*, std::string> controls;
};

std::vector<OpenWindow> OpenTranslatedWindows() {
    std::vector<OpenWindow> windows;
    services::ServiceWindowEnvironment service;
    service.appProduct = QStringLiteral("Pelmark");
    service.appName = QStringLiteral("Korvane - Pelmark");
    service.appVersion = QStringLiteral("1.0");
    service.translate = Tr;

    services::NoticeCloseCountdown() = 1000;
    auto notice = std::make_unique<services::TNewVer>(QStringLiteral("10.12"), QString(), service);
    notice->TimerStart->stop();
    windows.push_back(
        {"notice", nullptr, {{notice->Label1, "Label1"}, {notice->Label2, "Label2"}}});
    windows.back().window = std::move(notice);

    auto feedback = std::make_unique<services::TFeedbackForm>(service);
    windows.push_back({"feedback",
                       nullptr,
                       {{feedback->Panel4Caption, "Panel4"},
                        {feedback->Panel5Caption, "Panel5"},
                        {feedback->Label1, "Label1"},
                        {feedback->Label2, "Label2"},
                        {feedback->Label3, "Label3"},
                        {feedback->BitBtn1, "BitBtn1"}}});
    windows.back().window = std::move(feedback);

    LanguageWindowEnvironment language;
    language.languagesFolder = QString::fromStdU16String(LanguagesFolder);
    for (const std::u16string& file : LanguageFiles)
        language.languageFiles.append(QString::fromStdU16String(file));
    language.currentLanguageName = QString::fromStdU16String(CurrentLanguageName);
    language.host = QStringLiteral("www.maker.example");
    language.translate = Tr;
    auto translate = std::make_unique<TTranslateForm>(language);
    windows.push_back({"language",
                       nullptr,
                       {{translate->Label1, "Label1"},
                        {translate->Label2, "Label2"},
                        {translate->Label3, "Label3"},
                        {translate->Button1, "Button1"}}});
    windows.back().window = std::move(translate);

    about::AboutEnvironment aboutEnvironment;
    aboutEnvironment.appProduct = QStringLiteral("Pelmark");
    aboutEnvironment.appVersion = QStringLiteral("1.0");
    aboutEnvironment.host = QStringLiteral("www.korvane.example");
    aboutEnvironment.resourceFolder = QStringLiteral("/nonexistent/");
    aboutEnvironment.translate = Tr;
    auto aboutBox = std::make_unique<about::TAboutBox>(aboutEnvironment);
    windows.push_back({"about",
                       nullptr,
                       {{aboutBox->Label2, "Label2"},
                        {aboutBox->Label5, "Label5"},
                        {aboutBox->BitBtn1, "BitBtn1"},
                        {aboutBox->BitBtn2, "BitBtn2"}}});
    windows.back().window = std::move(aboutBox);

    for (OpenWindow& open : windows) open.window->show();
    QApplication::processEvents();  // the layouts place their controls
    return windows;
}

/// Where a control's text goes: the room it is given, and the extent the text needs.
struct TextPlace {
    QRect room;    // in the control's coordinates
    QRect needed;  // the text's extent as it is drawn, in the control's coordinates
};

TextPlace LabelText(const QLabel* label) {
    const int margin = label->margin();
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    QSize size;
    if (label->textFormat() != Qt::PlainText && Qt::mightBeRichText(label->text())) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        document.setHtml(label->text());
        if (label->wordWrap()) document.setTextWidth(room.width());
        size =
            QSize(int(std::ceil(document.idealWidth())), int(std::ceil(document.size().height())));
    } else {
        const int flags = label->wordWrap() ? Qt::TextWordWrap : 0;
        const QRect bounds = label->fontMetrics().boundingRect(
            QRect(0, 0, label->wordWrap() ? room.width() : 100000, 100000), flags, label->text());
        size = bounds.size();
    }
    return {room, QStyle::alignedRect(label->layoutDirection(), label->alignment(), size, room)};
}

TextPlace ButtonText(const QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    if (button->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
    if (button->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
    const QRect room =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
    const int textHeight = button->fontMetrics().height();
    if (const auto* pictured = qobject_cast<const PictureButton*>(button)) {
        // The caption's own place, which must also leave the picture alone.
        const QRect caption = pictured->CaptionRect();
        QRect needed(caption.left(), (button->height() - textHeight) / 2, textWidth, textHeight);
        if (caption.left() <= pictured->PictureRect().right())
            needed.setLeft(pictured->PictureRect().left());
        return {room, needed};
    }
    // The style centres picture and caption together, 4 pixels between them.
    const int pictureWidth = option.icon.isNull() ? 0 : option.iconSize.width() + 4;
    const QSize size(pictureWidth + textWidth, std::max(textHeight, option.iconSize.height()));
    return {room, QStyle::alignedRect(button->layoutDirection(), Qt::AlignCenter, size, room)};
}

/// The part of `control` that its window shows: its rectangle cut by every parent's.
QRect ShownRect(const QWidget* control) {
    QRect shown = control->rect();
    for (const QWidget* parent = control->parentWidget(); parent; parent = parent->parentWidget()) {
        shown &= QRect(control->mapFrom(parent, QPoint(0, 0)), parent->size());
        if (parent->isWindow()) break;
    }
    return shown;
}

/// What is wrong with the text of `control`, or nothing.
std::string Misfit(const QWidget* control) {
    TextPlace place;
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        place = LabelText(label);
        text = label->text();
    } else if (const auto* button = qobject_cast<const QPushButton*>(control)) {
        place = ButtonText(button);
        text = button->text();
    } else {
        return "is neither a label nor a push button";
    }
    const std::string quoted = "\"" + text.toStdString() + "\" ";
    const auto widths = [&](const QRect& room) {
        return "(text " + std::to_string(place.needed.width()) + "x" +
               std::to_string(place.needed.height()) + " px, space " +
               std::to_string(room.width()) + "x" + std::to_string(room.height()) + " px)";
    };
    if (!control->isVisible()) return quoted + "is not shown";
    if (!place.room.contains(place.needed)) return quoted + "does not fit " + widths(place.room);
    const QRect shown = ShownRect(control);
    if (!shown.contains(place.needed)) return quoted + "is cut by the window " + widths(shown);
    // A neighbour that lies over the text, or that the text runs into.
    const QRect inParent = place.needed.translated(control->pos());
    for (const QObject* object : control->parentWidget()->children()) {
        const auto* neighbour = qobject_cast<const QWidget*>(object);
        if (!neighbour || neighbour == control || !neighbour->isVisible() || neighbour->isWindow())
            continue;
        if (neighbour->geometry().intersects(inParent))
            return quoted + "runs into a " + neighbour->metaObject()->className();
    }
    return {};
}

class CaptionsFit : public ::testing::TestWithParam<Language> {};

TEST_P(CaptionsFit, InTheAboutFeedbackLanguageAndNoticeWindows) {
    const std::string language = GetParam().file;
    LoadInterfaceLanguage(Utf8ToUtf16Lossy(language), GetParam().programFolder);
    if (language != "English") {
        ASSERT_FALSE(TranslationLines.empty()) << language;
    } else {
        ASSERT_TRUE(CurrentLanguageFile.empty());
    }
    for (const OpenWindow& open : OpenTranslatedWindows()) {
        for (const auto& [control, name] : open.controls) {
            const std::string misfit = Misfit(control);
            EXPECT_TRUE(misfit.empty())
                << open.name << " window, " << name << ", " << language << ": " << misfit;
        }
        // Every label and button with a caption is among those checked.
        for (const QWidget* control : open.window->findChildren<QWidget*>()) {
            const auto* label = qobject_cast<const QLabel*>(control);
            const auto* button = qobject_cast<const QPushButton*>(control);
            const bool captioned =
                (label && !label->text().isEmpty()) || (button && !button->text().isEmpty());
            if (!captioned || !control->isVisible()) continue;
            EXPECT_TRUE(open.controls.count(control))
                << open.name << " window: a captioned " << control->metaObject()->className()
                << " that is not checked";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, CaptionsFit, ::testing::ValuesIn(LanguagesToTry()),
                         [](const ::testing::TestParamInfo<Language>& info) {
                             return info.param.file.substr(0, info.param.file.find('.'));
                         });

}  // namespace
}  // namespace pelmark
