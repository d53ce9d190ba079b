// The current user's store of small named values, kept in files: a key is a folder under
// the store's root (its path split at "\"), each value a small typed file in it. Every
// write replaces the value's file atomically, so two copies of the program writing at
// once never leave a torn value, and a value that cannot be read is simply missing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelmark::services {

/// The root of the current user's store, where Linux keeps a program's state:
/// $XDG_STATE_HOME/pelmark (~/.local/state/pelmark when it is unset or not absolute).
/// Empty when neither that variable nor HOME names a folder.
std::filesystem::path DefaultKeyStoreRoot();

class KeyStore {
public:
    /// Opens the key `keyPath` ("Vendor\Key") under `root`, creating its folders when
    /// they do not exist. Raises pelmark::Failure when it cannot, or when `root` is empty.
    static KeyStore OpenOrCreate(const std::filesystem::path& root, std::u16string_view keyPath);

    /// A subkey; its folder is created by the first write into it.
    KeyStore Subkey(std::u16string_view name) const;

    /// The string value `name`, or nothing when it is missing, of another type,
    /// unreadable, or its file is larger than 8 MiB.
    std::optional<std::u16string> ReadString(std::u16string_view name) const;

    /// Writes `value` as a string value, replacing any earlier one atomically. Raises
    /// pelmark::Failure when it cannot.
    void WriteString(std::u16string_view name, std::u16string_view value) const;

    const std::filesystem::path& Folder() const { return folder_; }

private:
    explicit KeyStore(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::filesystem::path ValuePath(std::u16string_view name) const;

    std::filesystem::path folder_;
};

}  // namespace pelmark::services
