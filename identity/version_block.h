// The version block: a tree of nodes in the VS_VERSIONINFO layout (wLength, wValueLength,
// wType, a zero-terminated UTF-16 key, the value, the children, each aligned to 32 bits,
// all little endian). The build writes one into the program file; the reader answers the
// three queries the identity step needs: the fixed file information ("\"), the
// translation table ("\VarFileInfo\Translation") and the strings
// ("\StringFileInfo\040904E4\CompanyName").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmark {

/// What a version block holds; the input of BuildVersionBlock.
struct VersionBlockContents {
    struct String {
        std::u16string key;
        std::u16string value;
    };
    struct StringTable {
        std::u16string code;  ///< language and code page, e.g. u"040904E4"
        std::vector<String> strings;
    };
    struct Translation {
        std::uint16_t language;
        std::uint16_t codePage;
    };

    std::optional<std::array<std::uint16_t, 4>> fileVersion;  ///< none: no fixed information
    std::array<std::uint16_t, 4> productVersion{};
    std::vector<StringTable> stringTables;
    std::vector<Translation> translations;  ///< empty: no translation table at all
};

/// The block's bytes.
std::string BuildVersionBlock(const VersionBlockContents& contents);

/// Read-only queries over the bytes of a version block.
class VersionBlock {
public:
    /// False when `bytes` does not start with a well-formed root node.
    bool Load(std::string bytes);

    /// The raw value of the node named by `subBlock` (names separated by '\', compared
    /// without regard to ASCII case); nothing when there is no such node.
    std::optional<std::string_view> QueryValue(std::u16string_view subBlock) const;

    /// A text value up to its zero terminator.
    std::optional<std::u16string> QueryString(std::u16string_view subBlock) const;

    /// The most significant 32 bits of the fixed file version, when the root carries a
    /// fixed information record with its signature.
    std::optional<std::uint32_t> FileVersionMS() const;

private:
    std::string bytes_;
};

}  // namespace pelmark
