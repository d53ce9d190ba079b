// The windows opened with the running program's values: the about window shows its
// identity, the language window its languages.
#include "shell/program_environment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "identity/identity.h"

namespace pelmark {
namespace {

TEST(ProgramEnvironmentTest, AboutBoxShowsTheProgramsIdentityModally) {
    AppProduct = u"Pelmark";
    AppVersion = u"1.1";
    QString title, version;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<about::TAboutBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        version = box->Label2->text();
        box->BitBtn1->click();
    });
    about::ShowAboutBox(nullptr, ProgramAboutEnvironment());
    EXPECT_EQ(title, QStringLiteral("About Pelmark"));
    EXPECT_EQ(version, QStringLiteral("Pelmark 1.1"));
}

TEST(ProgramEnvironmentTest, LanguageWindowShowsTheProgramsLanguagesModally) {
    QString title;
    QStringList items;
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<TTranslateForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        title = form->windowTitle();
        for (int i = 0; i < form->ComboBox1->count(); ++i)
            items.append(form->ComboBox1->itemText(i));
        form->close();
    });
    ShowLanguageWindow(nullptr, ProgramLanguageWindowEnvironment([](const QString&) {}));
    EXPECT_EQ(title, QStringLiteral("Language"));  // no language loaded: English texts
    EXPECT_TRUE(items.contains(QStringLiteral("English")));
}

}  // namespace
}  // namespace pelmark
