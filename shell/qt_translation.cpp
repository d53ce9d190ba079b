#include "shell/qt_translation.h"

#include <QLibraryInfo>
#include <QTranslator>

namespace pelmark {

std::unique_ptr<QTranslator> LoadQtTranslation(const QLocale& locale) {
    auto translator = std::make_unique<QTranslator>();
    // Only Qt's base module speaks to the user here.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return nullptr;
    }
    return translator;
}

}  // namespace pelmark
