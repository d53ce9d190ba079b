// The main window's captions fit their controls in every shipped language, at the size it
// opens at and at its smallest: no label, button, check box or menu title is wider than
// the room its control gives it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <set>
#include <string>
#include <vector>

#include "desktop/picture_button.h"
#include "localisation/language.h"
#include "shell/app_form.h"
#include "support/recording_desktop.h"
#include "support/run_wait.h"

namespace pelmark {
namespace {

// A caption as it is drawn: "&&" is an ampersand, a single "&" marks the access key.
QString Drawn(QString caption) {
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    caption.remove(u'&');
    caption.replace(u'\x01', u'&');
    return caption;
}

struct Cut {
    std::string control;
    std::string caption;
    int needed;
    int room;
    bool operator==(const Cut&) const = default;
};

void PrintTo(const Cut& cut, std::ostream* out) {
    *out << cut.control << " \"" << cut.caption << "\" needs " << cut.needed << " px, has "
         << cut.room;
}

// The room each visible control of `window` gives its caption, against what the caption
// needs in the control's own font.
std::vector<Cut> CutCaptions(QMainWindow& window) {
    std::vector<Cut> cuts;
    auto check = [&](const QWidget* control, const QString& caption, int room) {
        const int needed = control->fontMetrics().horizontalAdvance(Drawn(caption));
        if (needed > room) {
            cuts.push_back({control->metaObject()->className() + std::string(" ") +
                                control->objectName().toStdString(),
                            caption.toStdString(), needed, room});
        }
    };
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty() || label->wordWrap()) continue;
        int indent = label->indent();
        if (indent < 0)
            indent = label->frameWidth() > 0 ? label->fontMetrics().horizontalAdvance(u'x') / 2 : 0;
        check(label, label->text(), label->contentsRect().width() - 2 * label->margin() - indent);
    }
    for (QCheckBox* box : window.findChildren<QCheckBox*>()) {
        if (!box->isVisible()) continue;
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect contents =
            box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        check(box, box->text(), contents.width());
    }
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (!button->isVisible()) continue;
        const int frame = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        // A picture button draws its caption where it says, beside the picture.
        const auto* pictured = qobject_cast<PictureButton*>(button);
        const int left = pictured ? pictured->CaptionRect().left() : frame;
        check(button, button->text(), button->width() - left - frame);
    }
    QMenuBar* bar = window.menuBar();
    for (QAction* action : bar->actions()) {
        if (!action->isVisible()) continue;
        const QRect title = bar->actionGeometry(action);
        const int room = bar->rect().contains(title) ? title.width() : 0;
        check(bar, action->text(), room);
    }
    return cuts;
}

// LANGUAGE for the length of a scope.
class InterfaceLanguage {
public:
    explicit InterfaceLanguage(const char* language) : saved_(qgetenv("LANGUAGE")) {
        qputenv("LANGUAGE", language);
    }
    ~InterfaceLanguage() { qputenv("LANGUAGE", saved_); }

private:
    QByteArray saved_;
};

TEST(CaptionFit, MainWindowCaptionsFitInEveryShippedLanguage) {
    struct Case {
        const char* language;  ///< LANGUAGE as the user's session sets it
        QString file;          ///< the language file it picks; empty: English
    } const cases[] = {
        {"en", ""},
        {"de", "German"},
        {"fr", "French"},
        {"it", "Italian"},
        {"es", "Spanish"},
        {"pl", "Polish"},
        {"pt_BR", "PortugueseBrazil"},
        {"tr", "Turkish"},
    };
    // Every shipped language is in the table.
    std::set<QString> shipped;
    const QDir languages(QCoreApplication::applicationDirPath() + "/Languages");
    for (const QString& file : languages.entryList({"*.lang.txt"}, QDir::Files)) {
        shipped.insert(file.left(file.indexOf(".lang.txt")));
    }
    std::set<QString> tested;
    for (const Case& c : cases) {
        if (!c.file.isEmpty()) tested.insert(c.file);
    }
    EXPECT_EQ(tested, shipped);

    testing::RecordingDesktop desktop;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        const InterfaceLanguage language(c.language);
        TAppForm form(nullptr, false);
        ASSERT_EQ(QString::fromStdU16String(CurrentLanguageName), c.file);
        form.show();
        QApplication::processEvents();
        EXPECT_EQ(CutCaptions(form), std::vector<Cut>());
        // And at the smallest size the window can be given.
        form.resize(1, 1);
        QApplication::processEvents();
        ASSERT_EQ(form.size(), form.minimumSize());
        EXPECT_EQ(CutCaptions(form), std::vector<Cut>()) << "at the smallest size";
    }
    EXPECT_TRUE(desktop.messages.empty());
}

TEST(MainWindowLanguage, CaptionsMenusAndStatusTextsComeFromTheLanguageFile) {
    testing::RecordingDesktop desktop;
    const InterfaceLanguage language("de");
    TAppForm form(nullptr, false);
    ASSERT_EQ(QString::fromStdU16String(CurrentLanguageName), "German");
    EXPECT_EQ(form.Label7->text(), "Beginnt mit:");
    EXPECT_EQ(form.CheckBox5->text(), "Groß/klein");
    EXPECT_EQ(form.ButtonStart->text(), "Filtern");
    EXPECT_EQ(form.File1->title(), "&Datei");
    EXPECT_EQ(form.Copy1->text(), "Kopieren");
    EXPECT_EQ(form.Exit1->text(), "Beenden");

    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("a\nb\nab\n");
    file.close();
    form.DosyaYukle(path);
    form.EditContains->setText("a");
    form.ButtonStart->click();
    testing::WaitForRunEnd(form);
    EXPECT_EQ(form.StatusPanelText(1), "Zeilen: 2 / 3");
    EXPECT_TRUE(form.StatusPanelText(0).startsWith("Verstrichene Zeit: "));
    EXPECT_TRUE(form.StatusPanelText(0).endsWith(" s")) << form.StatusPanelText(0).toStdString();

    // The error box keeps the engine's own text after the program's (PCRE's words differ
    // between its releases).
    form.EditRegex->setText("(");
    form.ButtonStart->click();
    testing::WaitForRunEnd(form);
    ASSERT_EQ(desktop.messages.size(), 1u);
    const QString prefix = "Error in regular expression at offset 1: ";
    EXPECT_TRUE(desktop.messages[0].text.startsWith(prefix))
        << desktop.messages[0].text.toStdString();
    EXPECT_GT(desktop.messages[0].text.size(), prefix.size() + 1);
}

}  // namespace
}  // namespace pelmark
