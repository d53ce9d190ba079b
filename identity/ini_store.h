// An in-memory INI store read from a UTF-8 file: "[section]" lines open a section,
// "key=value" lines fill it, lines starting with ';' are comments. Section and key names
// compare without regard to case (Unicode case folding); when a name repeats, its first
// occurrence counts.
// The store is never written back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelmark {

class IniStore {
public:
    /// Reads the file at `path` (UTF-8, optional byte-order mark, CR/LF/CR LF lines).
    /// A missing file gives an empty store and creates nothing. Throws Failure when the
    /// file cannot be read or is not valid UTF-8.
    explicit IniStore(const std::string& path);

    const std::string& Path() const { return path_; }
    bool SectionExists(std::u16string_view section) const;
    std::u16string ReadString(std::u16string_view section, std::u16string_view key,
                              std::u16string_view fallback) const;

private:
    struct Section {
        std::u16string name;
        std::vector<std::pair<std::u16string, std::u16string>> values;
    };
    const Section* Find(std::u16string_view section) const;

    std::string path_;
    std::vector<Section> sections_;
};

}  // namespace pelmark
