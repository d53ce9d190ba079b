// What the requests tell the server about the machine and its system.
#pragma once

#include <filesystem>
#include <string>

namespace pelmark::services {

/// An application-specific machine identifier shown as a GUID: a keyed hash
/// (HMAC-SHA256 with a fixed application key) of the machine id, so the raw id never
/// leaves the machine. Empty when the machine id cannot be read or is empty.
std::u16string ReadMachineId();
std::u16string ReadMachineIdFrom(const std::filesystem::path& machineIdFile);

/// "<product name> (Version <major>.<minor>, Build <build>, <edition>)": the system's
/// PRETTY_NAME, the kernel's major, minor and patch numbers, and "64-bit Edition" on
/// x86-64, "32-bit Edition" otherwise.
std::u16string OsVersionText();

/// The same from given parts; `release` is a kernel release text such as "6.1.0-13-amd64".
std::u16string OsVersionTextFrom(const std::string& prettyName, const std::string& release,
                                 bool x86_64);

}  // namespace pelmark::services
