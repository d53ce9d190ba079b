// Qt's own texts in the user's language: the widget file dialogs, the overwrite question,
// the message boxes' standard buttons and the text fields' context menus.
#pragma once

#include <QLocale>
#include <memory>

class QTranslator;

namespace pelmark {

/// Qt's translation for the first of `locale`'s interface languages that Qt has one for,
/// from the folder Qt's translations are installed in; null when there is none, and Qt's
/// texts stay English. The program's own texts follow their own rules.
std::unique_ptr<QTranslator> LoadQtTranslation(const QLocale& locale);

}  // namespace pelmark
