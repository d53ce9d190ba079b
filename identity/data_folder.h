// The data folder (the program's folder when it is writable, else a per-user folder named
// after company and product) and the settings store opened in it.
#pragma once

#include <memory>
#include <string>

#include "identity/ini_store.h"

namespace pelmark {

/// True when a new file "chk.tmp" can be created in `folder` (with or without a trailing
/// separator). The probe is removed at once; an existing "chk.tmp" is left untouched and
/// makes the answer false.
bool IsFolderWritable(const std::string& folder);

/// $XDG_CONFIG_HOME, else $HOME/.config; empty when neither is known. No trailing '/'.
std::string UserConfigFolder();

/// `programFolder` (given a trailing '/') when writable; otherwise the per-user folder
/// UserConfigFolder() + "/" + company + "/" + product + "/", both levels created when
/// missing, failures ignored.
std::string ChooseDataFolder(const std::string& programFolder, const std::u16string& company,
                             const std::u16string& product);

/// The store on `path`; when the first opening fails the file is deleted (result ignored)
/// and the store opened again. A second failure is thrown.
std::unique_ptr<IniStore> OpenSettingsStore(const std::string& path);

// Process-wide, written once by OpenDataFolderAndSettings, read-only afterwards.
extern std::u16string DataFolder;  ///< always ends in '/'
extern std::unique_ptr<IniStore> SettingsStore;

/// The main window's creation step after the identity: DataFolder from the program's
/// folder (AppCompany and AppProduct name the per-user folder), then SettingsStore on
/// DataFolder + "settings.ini". Throws only when the settings store cannot be opened
/// even after deleting the file; DataFolder is set by then.
void OpenDataFolderAndSettings(const std::string& programPath);

}  // namespace pelmark
