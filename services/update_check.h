// The background update check: the thread TChecker, its process-wide results, the
// timer step that starts it and collects the result, the notifications switch, and the
// scrambling of the stored download address. No Qt here.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "services/key_store.h"
#include "services/service_channel.h"

namespace pelmark::services {

/// What the check needs from the rest of the program. Everything is copied into the
/// thread, so the caller's copy may go away at once.
struct UpdateCheckEnvironment {
    std::u16string appName;     // AppName: company, " - ", product
    std::u16string appVersion;  // AppVersion: "major.minor"
    /// UserLocaleName; may raise, which leaves the "local=" field out.
    std::function<std::u16string()> localeName;
    std::function<std::u16string()> machineId;
    std::function<std::u16string()> osVersion;
    /// Today's date in the user's short date format.
    std::function<std::u16string()> todayText;
    std::u16string host;
    std::filesystem::path storeRoot;
    ChannelOptions channel;
};

/// The environment of a real run: ReadMachineId, OsVersionText, ShortDateToday,
/// ServiceHost, DefaultKeyStoreRoot and the 10000 ms timeouts.
UpdateCheckEnvironment DefaultUpdateCheckEnvironment(std::u16string appName,
                                                     std::u16string appVersion,
                                                     std::function<std::u16string()> localeName);

/// Today's date in the short date format of the user's time locale.
std::u16string ShortDateToday();

/// The results of one check. The check thread writes the plain members, then sets
/// CheckFinished (release); the user-interface thread reads them only after it has seen
/// CheckFinished true (acquire).
struct UpdateCheckState {
    std::atomic<bool> CheckFinished{false};
    bool UpdateAvailable = false;
    int ShowUpdateValue = 1;
    std::u16string ServerVersion;
    std::u16string UpdateURL;
    /// The open "Settings" parent key; empty when it could not be opened or created.
    std::optional<KeyStore> UpdateSettingsKey;
};

/// The process-wide results; never destroyed, so a check still running at exit is safe.
UpdateCheckState& ProcessUpdateCheck();

/// Md5Hex(appName): the key, under the store's root, where a check keeps its settings, so
/// that a program with another company or product name keeps its own.
std::u16string UpdateSettingsKeyPath(std::u16string_view appName);

/// The thread body: every step of one check, ending with CheckFinished = true.
void RunUpdateCheck(const UpdateCheckEnvironment& environment, UpdateCheckState& state);

/// The check thread: starts at once on construction and deletes itself when its body
/// returns; nobody waits for it. Create it only with new.
class TChecker {
public:
    TChecker(UpdateCheckEnvironment environment, UpdateCheckState& state);
    TChecker(const TChecker&) = delete;
    TChecker& operator=(const TChecker&) = delete;

private:
    ~TChecker() = default;
    void Execute();

    UpdateCheckEnvironment environment_;
    UpdateCheckState& state_;
};

/// What the main window does after one tick of its update-check timer.
struct UpdateCheckProgress {
    bool disableTimer = false;
    bool enableMenuItem = false;
    bool uncheckMenuItem = false;
    bool showNotice = false;
};

/// One tick of the update-check timer on the user-interface thread: the first tick
/// (`checkStarted` false) starts a TChecker; later ticks poll CheckFinished and, once it
/// is set, say what to change.
UpdateCheckProgress AdvanceUpdateCheck(bool& checkStarted,
                                       const UpdateCheckEnvironment& environment,
                                       UpdateCheckState& state);

/// The notifications switch: given whether the menu item was checked before the click,
/// writes "ShowUpdate" ("0" when it was checked, "1" otherwise) through the open key
/// and returns the item's new checked state. A failed write raises pelmark::Failure.
bool SwitchUpdateNotifications(bool itemWasChecked, UpdateCheckState& state);

/// The stored form of the download address: its UTF-8 bytes chained with a 16-bit key
/// and written as upper-case hex. UnscrambleText reverses it; bad hex gives "".
std::u16string ScrambleText(std::u16string_view text);
std::u16string UnscrambleText(std::u16string_view text);

/// The messages the check reports to the error log.
inline constexpr std::u16string_view kInvalidServerResponse = u"INVALIDSERVERRESPONSE";

}  // namespace pelmark::services
