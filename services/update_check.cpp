#include "services/update_check.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>

#include <climits>
#include <cstdint>
#include <exception>
#include <thread>
#include <typeinfo>

#include "platform/ascii.h"
#include "platform/failure.h"
#include "platform/user_locale.h"
#include "platform/utf.h"
#include "services/system_identity.h"

namespace pelmark::services {
namespace {

// The three numbers of the address scrambling, shared by both directions.
// S, M and A come from the build settings PELMARK_SCRAMBLE_START, _MULTIPLIER and _ADDEND.
constexpr std::uint16_t kScrambleStart = PELMARK_SCRAMBLE_START;            // S
constexpr std::uint16_t kScrambleMultiplier = PELMARK_SCRAMBLE_MULTIPLIER;  // M
constexpr std::uint16_t kScrambleAddend = PELMARK_SCRAMBLE_ADDEND;          // A

std::uint16_t NextKey(std::uint16_t key, std::uint8_t cipherByte) {
    return static_cast<std::uint16_t>((key + cipherByte) * kScrambleMultiplier + kScrambleAddend);
}

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

/// A whole decimal number in the range of a signed 32-bit integer, sign allowed.
std::optional<std::int32_t> ToInt32(std::u16string_view text) {
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    if (at == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < u'0' || text[at] > u'9') return std::nullopt;
        value = value * 10 + (text[at] - u'0');
        if (value > static_cast<std::int64_t>(INT32_MAX) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::u16string FailureText(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const Failure*>(&error)) return failure->Message();
    return Utf8ToUtf16Lossy(error.what());
}

/// The class name shown in front of an unexpected failure in the error log.
std::u16string FailureTypeName(const std::exception& error) {
    if (dynamic_cast<const Failure*>(&error)) return u"Failure";
    if (dynamic_cast<const std::bad_alloc*>(&error)) return u"OutOfMemory";
    return u"Exception";
}

std::optional<KeyStore> SettingsOf(const UpdateCheckState& state) {
    if (!state.UpdateSettingsKey) return std::nullopt;
    return state.UpdateSettingsKey->Subkey(u"Settings");
}

std::u16string ReadText(const UpdateCheckState& state, std::u16string_view name) {
    const auto settings = SettingsOf(state);
    if (!settings) return {};
    return settings->ReadString(name).value_or(std::u16string());
}

int ReadNumber(const UpdateCheckState& state, std::u16string_view name, int fallback) {
    const auto settings = SettingsOf(state);
    if (!settings) return fallback;
    const auto text = settings->ReadString(name);
    if (!text) return fallback;
    return ToInt32(*text).value_or(fallback);
}

/// Writes go nowhere when the key could not be opened: no other place is ever used.
void WriteText(const UpdateCheckState& state, std::u16string_view name, std::u16string_view value) {
    if (const auto settings = SettingsOf(state)) settings->WriteString(name, value);
}

std::u16string NumberText(int number) { return Utf8ToUtf16Lossy(std::to_string(number)); }

}  // namespace

std::u16string ShortDateToday() {
    const std::string locale = UserLocaleId(LocaleCategory::Time);
    UErrorCode status = U_ZERO_ERROR;
    UDateFormat* format =
        udat_open(UDAT_NONE, UDAT_SHORT, locale.c_str(), nullptr, -1, nullptr, 0, &status);
    if (U_FAILURE(status)) throw Failure(u"Cannot format today's date");
    UChar buffer[64];
    const int32_t length = udat_format(format, ucal_getNow(), buffer, 64, nullptr, &status);
    udat_close(format);
    if (U_FAILURE(status)) throw Failure(u"Cannot format today's date");
    return std::u16string(buffer, buffer + length);
}

UpdateCheckEnvironment DefaultUpdateCheckEnvironment(std::u16string appName,
                                                     std::u16string appVersion,
                                                     std::function<std::u16string()> localeName) {
    UpdateCheckEnvironment environment;
    environment.appName = std::move(appName);
    environment.appVersion = std::move(appVersion);
    environment.localeName = std::move(localeName);
    environment.machineId = [] { return ReadMachineId(); };
    environment.osVersion = [] { return OsVersionText(); };
    environment.todayText = [] { return ShortDateToday(); };
    environment.host = ServiceHost();
    environment.storeRoot = DefaultKeyStoreRoot();
    return environment;
}

UpdateCheckState& ProcessUpdateCheck() {
    static auto* state = new UpdateCheckState;
    return *state;
}

std::u16string UpdateSettingsKeyPath(std::u16string_view appName) { return Md5Hex(appName); }

void RunUpdateCheck(const UpdateCheckEnvironment& environment, UpdateCheckState& state) {
    state.CheckFinished.store(false, std::memory_order_relaxed);
    ClearServiceErrors();

    // Without the hash the key is the store's root itself.
    std::u16string keyPath;
    try {
        keyPath = UpdateSettingsKeyPath(environment.appName);
    } catch (const std::exception&) {
        ReportServiceError(u"Error: MD5 generate problem!");
    }

    std::u16string machineId;
    try {
        if (environment.machineId) machineId = environment.machineId();
    } catch (const std::exception&) {
        ReportServiceError(u"Error: GUID generate problem!");
        machineId.clear();
    }

    try {
        state.UpdateSettingsKey = KeyStore::OpenOrCreate(environment.storeRoot, keyPath);
    } catch (const std::exception&) {
        state.UpdateSettingsKey.reset();
        ReportServiceError(u"Error: Registry open problem!");
    }

    const std::u16string lastCheck = ReadText(state, u"LastUpdateCheck");
    int count = ReadNumber(state, u"LastUpdateCheckCount", 0);

    WriteText(state, u"InstalledVersion", environment.appVersion);

    if (const std::u16string stored = ReadText(state, u"CurrentURL"); !stored.empty()) {
        state.UpdateURL = UnscrambleText(stored);
    }

    state.ShowUpdateValue = ReadNumber(state, u"ShowUpdate", 1);

    if (state.ShowUpdateValue != 0) {
        const std::u16string today = environment.todayText();
        const bool sameDay = today == lastCheck;
        if (!(sameDay && count >= 5)) {
            count = sameDay ? count + 1 : 1;
            try {
                WriteText(state, u"LastUpdateCheck", today);
                WriteText(state, u"LastUpdateCheckCount", NumberText(count));
            } catch (const std::exception&) {
                // The day still counts in memory; the next start may contact once more.
            }

            try {
                RequestFields fields{u"cmd=check", u"appname=" + environment.appName,
                                     u"version=" + environment.appVersion,
                                     u"os=" + environment.osVersion()};
                try {
                    fields.push_back(u"local=" + environment.localeName());
                } catch (const std::exception&) {
                    ReportServiceError(u"Error: LocaleName2 problem!");
                }
                fields.push_back(u"guid=" + machineId);

                const std::u16string address = CheckServiceAddressFor(environment.host);
                std::u16string reply;
                try {
                    reply = PostServiceRequest(u"https://" + address, fields, environment.channel);
                } catch (const std::exception& secureFailure) {
                    ReportServiceError(u"HTTPS Response:\r" + FailureText(secureFailure));
                    try {
                        reply =
                            PostServiceRequest(u"http://" + address, fields, environment.channel);
                        ClearServiceErrors();
                    } catch (const std::exception& plainFailure) {
                        ReportServiceError(u"HTTP Response:\r" + FailureText(plainFailure));
                    }
                }

                if (reply.starts_with(u"ERROR")) ReportServiceError(kInvalidServerResponse);

                const std::vector<std::u16string> lines = SplitReplyLines(reply);
                auto line = [&lines](size_t number) {
                    return number <= lines.size() ? lines[number - 1] : std::u16string();
                };
                if (!ServiceErrorFlag()) {
                    const std::u16string result = GetTagValue(line(4), u"result");
                    if (result != u"0" && result != u"1")
                        ReportServiceError(kInvalidServerResponse);
                }
                if (!ServiceErrorFlag()) {
                    state.ServerVersion = GetTagValue(line(1), u"version");
                    try {
                        WriteText(state, u"CurrentVersion", state.ServerVersion);
                    } catch (const std::exception&) {
                    }
                    state.UpdateURL = GetTagValue(line(2), u"url");
                    try {
                        WriteText(state, u"CurrentURL", ScrambleText(state.UpdateURL));
                    } catch (const std::exception&) {
                    }
                    std::u16string digits;
                    for (const char16_t c : state.ServerVersion) {
                        if (c != u'.') digits.push_back(c);
                    }
                    const bool differs = state.ServerVersion != environment.appVersion;
                    const bool numeric = ToInt32(digits).has_value();
                    const bool withinDailyNotices =
                        lastCheck != environment.todayText() || count <= 3;
                    state.UpdateAvailable =
                        differs && numeric && state.ShowUpdateValue == 1 && withinDailyNotices;
                }
            } catch (const std::exception& failure) {
                ReportServiceError(FailureTypeName(failure) + u" Error:\r" + FailureText(failure));
            }
        }
    }

    state.CheckFinished.store(true, std::memory_order_release);
}

TChecker::TChecker(UpdateCheckEnvironment environment, UpdateCheckState& state)
    : environment_(std::move(environment)), state_(state) {
    std::thread([this] {
        Execute();
        delete this;
    }).detach();
}

void TChecker::Execute() {
    try {
        RunUpdateCheck(environment_, state_);
    } catch (...) {
        // A failure outside the guarded steps leaves CheckFinished unset: the timer keeps
        // polling and no notice appears.
    }
}

UpdateCheckProgress AdvanceUpdateCheck(bool& checkStarted,
                                       const UpdateCheckEnvironment& environment,
                                       UpdateCheckState& state) {
    UpdateCheckProgress outcome;
    if (!checkStarted) {
        checkStarted = true;
        new TChecker(environment, state);
        return outcome;
    }
    if (state.CheckFinished.load(std::memory_order_acquire)) {
        outcome.disableTimer = true;
        outcome.enableMenuItem = true;
        outcome.uncheckMenuItem = state.ShowUpdateValue == 0;
        outcome.showNotice = state.UpdateAvailable;
    }
    return outcome;
}

bool SwitchUpdateNotifications(bool itemWasChecked, UpdateCheckState& state) {
    WriteText(state, u"ShowUpdate", itemWasChecked ? u"0" : u"1");
    return !itemWasChecked;
}

std::u16string ScrambleText(std::u16string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::u16string scrambled;
    std::uint16_t key = kScrambleStart;
    for (const unsigned char plain : Utf16ToUtf8(text)) {
        const auto cipher = static_cast<std::uint8_t>(plain ^ (key >> 8));
        key = NextKey(key, cipher);
        scrambled.push_back(static_cast<char16_t>(hex[cipher >> 4]));
        scrambled.push_back(static_cast<char16_t>(hex[cipher & 0x0F]));
    }
    return scrambled;
}

std::u16string UnscrambleText(std::u16string_view text) {
    std::string plain;
    std::uint16_t key = kScrambleStart;
    for (size_t at = 0; at + 1 < text.size(); at += 2) {
        const int high = HexValue(AsciiUpper(text[at]));
        const int low = HexValue(AsciiUpper(text[at + 1]));
        if (high < 0 || low < 0) return {};
        const auto cipher = static_cast<std::uint8_t>(high * 16 + low);
        plain.push_back(static_cast<char>(cipher ^ (key >> 8)));
        key = NextKey(key, cipher);
    }
    return Utf8ToUtf16Lossy(plain);
}

}  // namespace pelmark::services
