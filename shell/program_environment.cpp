#include "shell/program_environment.h"

#include <QApplication>

#include "identity/data_folder.h"
#include "identity/identity.h"
#include "localisation/language.h"
#include "platform/program_path.h"
#include "platform/utf.h"

namespace pelmark {
namespace {

QString ToQString(const std::u16string& text) { return QString::fromStdU16String(text); }

QString TranslateText(const QString& english) {
    return ToQString(Translate(english.toStdU16String()));
}

}  // namespace

about::AboutEnvironment ProgramAboutEnvironment() {
    about::AboutEnvironment environment;
    environment.appProduct = ToQString(AppProduct);
    environment.appVersion = ToQString(AppVersion);
    environment.host = QStringLiteral(PELMARK_SERVICE_HOST);
    environment.resourceFolder =
        QString::fromStdString(ResourceFolderOf(FolderOf(RunningProgramPath())));
    environment.icon = QApplication::windowIcon();
    environment.translate = TranslateText;
    return environment;
}

LanguageWindowEnvironment ProgramLanguageWindowEnvironment(
    std::function<void(const QString& fileName)> setLanguageFile) {
    LanguageWindowEnvironment environment;
    environment.languagesFolder = ToQString(LanguagesFolder);
    for (const std::u16string& name : LanguageFiles)
        environment.languageFiles.append(ToQString(name));
    environment.currentLanguageName = ToQString(CurrentLanguageName);
    environment.dataFolder = Utf16ToUtf8(DataFolder);
    environment.programPath = RunningProgramPath();
    environment.host = QStringLiteral(PELMARK_SERVICE_HOST);
    environment.translate = TranslateText;
    environment.setLanguageFile = std::move(setLanguageFile);
    return environment;
}

services::ServiceWindowEnvironment ProgramServiceWindowEnvironment() {
    services::ServiceWindowEnvironment environment;
    environment.appProduct = ToQString(AppProduct);
    environment.appName = ToQString(AppName);
    environment.appVersion = ToQString(AppVersion);
    environment.translate = TranslateText;
    return environment;
}

}  // namespace pelmark
