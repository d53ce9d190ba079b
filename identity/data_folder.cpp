/*
 * Settles at start where the program keeps its data and opens the settings there. A probe file
 * decides between the program's folder and a per-user one, and the result is published in two
 * globals. AppCompany and AppProduct must be filled in before that, as they name the per-user
 * folder.
 */
#include "identity/data_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "identity/identity.h"
#include "platform/failure.h"
#include "platform/program_path.h"
#include "platform/utf.h"

namespace pelmark {

std::u16string DataFolder;
std::unique_ptr<IniStore> SettingsStore;

namespace {

std::string WithSeparator(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

bool IsFolderWritable(const std::string& folder) {
    const std::string probe = WithSeparator(folder) + "chk.tmp";
    // O_EXCL ensures that the unlink below removes only a file made by this call.
    const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::unlink(probe.c_str());
    ::close(fd);
    return true;
}

std::string UserConfigFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A variable set to an empty text counts as missing.
    if (config && *config) return config;
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config";
    return {};
}

std::string ChooseDataFolder(const std::string& programFolder, const std::u16string& company,
                             const std::u16string& product) {
    if (IsFolderWritable(programFolder)) return WithSeparator(programFolder);
    const std::string companyFolder = UserConfigFolder() + "/" + Utf16ToUtf8(company);
    // mkdir makes one level at a time, so the company folder comes first.
    const std::string productFolder = companyFolder + "/" + Utf16ToUtf8(product);
    ::mkdir(companyFolder.c_str(), 0777);
    ::mkdir(productFolder.c_str(), 0777);
    return productFolder + "/";
}

std::unique_ptr<IniStore> OpenSettingsStore(const std::string& path) {
    try {
        return std::make_unique<IniStore>(path);
    } catch (const Failure&) {
        ::unlink(path.c_str());
    }
    return std::make_unique<IniStore>(path);
}

void OpenDataFolderAndSettings(const std::string& programPath) {
    const std::string folder = ChooseDataFolder(FolderOf(programPath), AppCompany, AppProduct);
    DataFolder = Utf8ToUtf16Lossy(folder);
    // Uses the byte path, because the lossy conversion would alter a folder name that is not
    // UTF-8.
    SettingsStore = OpenSettingsStore(folder + "settings.ini");
}

}  // namespace pelmark
