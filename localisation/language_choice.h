// The interface language the user picked in the language window, kept in the settings
// store so that the next start loads it:
//
//     [Language]
//     File=German.lang.txt
//
// "English.lang.txt" names no shipped file, so choosing English loads no language file.
// No Qt here.
#pragma once

#include <string>
#include <string_view>

namespace pelmark {

class IniStore;

inline constexpr char16_t kLanguageSection[] = u"Language";
inline constexpr char16_t kLanguageFileKey[] = u"File";

/// Writes `fileName` as the chosen language into the settings file at `settingsPath`,
/// keeping every other line, and creates the file when it is missing. The file is
/// replaced in one step (a new file renamed over it). A name holding a line break or a
/// zero character is stored as empty. Throws Failure "Cannot create file "<path>".
/// <system text>" or "Stream write error".
void StoreLanguageChoice(const std::string& settingsPath, std::u16string_view fileName);

/// The chosen language file for LoadInterfaceLanguage: the stored name, or empty (the
/// automatic choice) when none is stored or the stored text is not a plain file name
/// (it contains '/', or is "." or "..").
std::u16string StoredLanguageChoice(const IniStore& settings);

/// The settings file of the running program: SettingsStore's file, or DataFolder +
/// "settings.ini" when no store is open.
std::string SettingsFilePath();

/// TAppForm::SetLanguageFile: StoreLanguageChoice(SettingsFilePath(), fileName).
void StoreLanguageChoice(std::u16string_view fileName);

}  // namespace pelmark
