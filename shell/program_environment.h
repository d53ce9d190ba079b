// What the windows need from the running program, gathered in one place: its identity,
// its translation, its folders and the maker's host of this build. The windows below the
// shell never read the program's global state themselves; they get these structs.
#pragma once

#include <QString>
#include <functional>

#include "about/about_box.h"
#include "localisation/translate_form.h"
#include "services/service_windows.h"

namespace pelmark {

/// The about window's values: AppProduct, AppVersion, Translate, the build's host, the
/// program's folder and the application icon.
about::AboutEnvironment ProgramAboutEnvironment();

/// The language window's values: the language files found, the current language, the
/// data folder, the program's path and the build's host. `setLanguageFile` is the main
/// window's SetLanguageFile.
LanguageWindowEnvironment ProgramLanguageWindowEnvironment(
    std::function<void(const QString& fileName)> setLanguageFile);

/// What the update notice and the feedback window show and send.
services::ServiceWindowEnvironment ProgramServiceWindowEnvironment();

}  // namespace pelmark
