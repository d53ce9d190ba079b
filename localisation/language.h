// The interface language: language files beside the program, the table that maps the
// user's interface language to one of them, and the lookup every translated window uses.
//
// A language file is UTF-8 text; a line "{English text}translation" translates the
// English text, the first such line for a text counts, and everything after the line's
// first '}' is the translation, spaces included.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelmark {

// Process-wide, written by LoadInterfaceLanguage on the user-interface thread before any
// other thread exists, read-only afterwards.
extern std::u16string LanguagesFolder;  ///< ResourceFolderOf(program folder) + "Languages"
extern std::vector<std::u16string> LanguageFiles;  ///< names of "*lang.txt", listing order
extern std::u16string CurrentLanguageName;         ///< file name before its first ".lang.txt"
extern std::u16string CurrentLanguageFile;         ///< LanguagesFolder + "/" + file; empty: English
extern std::vector<std::u16string> TranslationLines;  ///< the loaded file's lines

/// Loads the interface language. An empty or blank `fileName` picks the file that
/// "LanguageCodes.csv" maps the user's interface language to; any other name is taken as
/// a file in LanguagesFolder. Missing folder, table, mapping line or file: English, no
/// failure. Throws Failure when the chosen file cannot be read or is not valid UTF-8
/// (CurrentLanguageName and CurrentLanguageFile are set by then, TranslationLines empty).
void LoadInterfaceLanguage(std::u16string_view fileName, const std::string& programFolder);

/// The same for the running program's folder.
void LoadInterfaceLanguage(std::u16string_view fileName);

/// Appends the names of the language files ("*lang.txt", letters of any case; folders
/// skipped) in `folder` to LanguageFiles, in the order the file system lists them.
void FindLanguageFiles(const std::u16string& folder);

/// The translation of an English interface text, or the text itself when no language is
/// loaded, the file lacks it or translates it to nothing.
std::u16string Translate(std::u16string_view text);

/// The translation of `key` in `lines`; unlike Translate an empty translation is returned
/// as it is. The key itself when no line begins with "{key}".
std::u16string LookupText(std::u16string_view key, const std::vector<std::u16string>& lines);

/// The user's interface language as a Windows language id (1031 for German), taken from
/// LANGUAGE, LC_ALL, LC_MESSAGES and LANG in that order; 1033 for C, POSIX or none.
int UserInterfaceLanguageId();

/// The user's locale as a language tag for requests ("de-DE"); "xx" when it is not among
/// the installed locales or cannot be determined. Callable from any thread.
std::u16string UserLocaleName();

}  // namespace pelmark
