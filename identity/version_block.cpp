#include "identity/version_block.h"

#include <cstring>

#include "platform/ascii.h"

namespace pelmark {
namespace {

constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr std::size_t kFixedInfoSize = 13 * 4;

void PutWord(std::string& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<char>(value & 0xFF);
    out[at + 1] = static_cast<char>(value >> 8);
}

void AppendWord(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void AppendDword(std::string& out, std::uint32_t value) {
    AppendWord(out, static_cast<std::uint16_t>(value & 0xFFFF));
    AppendWord(out, static_cast<std::uint16_t>(value >> 16));
}

void AppendText(std::string& out, std::u16string_view text) {
    for (char16_t c : text) AppendWord(out, c);
    AppendWord(out, 0);
}

void Align(std::string& out) {
    while (out.size() % 4) out += '\0';
}

/// One node; `valueLength` is counted in bytes for binary values, in characters for text.
std::string Node(std::u16string_view key, std::string_view value, std::uint16_t valueLength,
                 std::uint16_t type, const std::vector<std::string>& children) {
    std::string out(6, '\0');
    AppendText(out, key);
    Align(out);
    out += value;
    for (const std::string& child : children) {
        Align(out);
        out += child;
    }
    PutWord(out, 0, static_cast<std::uint16_t>(out.size()));
    PutWord(out, 2, valueLength);
    PutWord(out, 4, type);
    return out;
}

std::uint16_t WordAt(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t DwordAt(std::string_view bytes, std::size_t at) {
    return WordAt(bytes, at) | static_cast<std::uint32_t>(WordAt(bytes, at + 2)) << 16;
}

std::size_t AlignUp(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

/// A node parsed in place: its key, its value and the range its children occupy.
struct NodeView {
    std::u16string key;
    std::string_view value;
    bool text = false;
    std::size_t childrenBegin = 0;
    std::size_t end = 0;
};

std::optional<NodeView> ParseNode(std::string_view bytes, std::size_t at, std::size_t limit) {
    if (at + 6 > limit) return std::nullopt;
    const std::uint16_t length = WordAt(bytes, at);
    const std::uint16_t valueLength = WordAt(bytes, at + 2);
    const std::uint16_t type = WordAt(bytes, at + 4);
    if (length < 6 || at + length > limit) return std::nullopt;
    NodeView node;
    node.end = at + length;
    node.text = type == 1;
    std::size_t pos = at + 6;
    for (;; pos += 2) {
        if (pos + 2 > node.end) return std::nullopt;
        const char16_t c = WordAt(bytes, pos);
        if (c == 0) break;
        node.key += c;
    }
    pos = AlignUp(pos + 2);
    const std::size_t valueBytes = node.text ? std::size_t{valueLength} * 2 : valueLength;
    if (pos > node.end) pos = node.end;
    node.value = bytes.substr(pos, std::min(valueBytes, node.end - pos));
    node.childrenBegin = std::min(AlignUp(pos + valueBytes), node.end);
    return node;
}

bool SameKey(std::u16string_view a, std::u16string_view b) { return EqualIgnoringAsciiCase(a, b); }

}  // namespace

std::string BuildVersionBlock(const VersionBlockContents& contents) {
    std::string fixed;
    if (contents.fileVersion) {
        const auto& f = *contents.fileVersion;
        const auto& p = contents.productVersion;
        AppendDword(fixed, kFixedInfoSignature);
        AppendDword(fixed, 0x00010000);  // structure version 1.0
        AppendDword(fixed, std::uint32_t{f[0]} << 16 | f[1]);
        AppendDword(fixed, std::uint32_t{f[2]} << 16 | f[3]);
        AppendDword(fixed, std::uint32_t{p[0]} << 16 | p[1]);
        AppendDword(fixed, std::uint32_t{p[2]} << 16 | p[3]);
        AppendDword(fixed, 0x3F);        // flags mask
        AppendDword(fixed, 0);           // flags
        AppendDword(fixed, 0x00040004);  // VOS_NT_WINDOWS32
        AppendDword(fixed, 1);           // VFT_APP
        for (int i = 0; i < 3; ++i) AppendDword(fixed, 0);
    }
    std::vector<std::string> children;
    if (!contents.stringTables.empty()) {
        std::vector<std::string> tables;
        for (const auto& table : contents.stringTables) {
            std::vector<std::string> strings;
            for (const auto& s : table.strings) {
                std::string value;
                AppendText(value, s.value);
                strings.push_back(
                    Node(s.key, value, static_cast<std::uint16_t>(s.value.size() + 1), 1, {}));
            }
            tables.push_back(Node(table.code, {}, 0, 1, strings));
        }
        children.push_back(Node(u"StringFileInfo", {}, 0, 1, tables));
    }
    if (!contents.translations.empty()) {
        std::string pairs;
        for (const auto& t : contents.translations) {
            AppendWord(pairs, t.language);
            AppendWord(pairs, t.codePage);
        }
        const std::string var =
            Node(u"Translation", pairs, static_cast<std::uint16_t>(pairs.size()), 0, {});
        children.push_back(Node(u"VarFileInfo", {}, 0, 1, {var}));
    }
    return Node(u"VS_VERSION_INFO", fixed, static_cast<std::uint16_t>(fixed.size()), 0, children);
}

bool VersionBlock::Load(std::string bytes) {
    bytes_ = std::move(bytes);
    const auto root = ParseNode(bytes_, 0, bytes_.size());
    if (!root || !SameKey(root->key, u"VS_VERSION_INFO")) {
        bytes_.clear();
        return false;
    }
    return true;
}

std::optional<std::string_view> VersionBlock::QueryValue(std::u16string_view subBlock) const {
    auto node = ParseNode(bytes_, 0, bytes_.size());
    if (!node) return std::nullopt;
    while (!subBlock.empty()) {
        const auto slash = subBlock.find(u'\\');
        const std::u16string_view name = subBlock.substr(0, slash);
        subBlock =
            slash == std::u16string_view::npos ? std::u16string_view() : subBlock.substr(slash + 1);
        if (name.empty()) continue;
        std::optional<NodeView> found;
        for (std::size_t at = node->childrenBegin; at < node->end;) {
            auto child = ParseNode(bytes_, at, node->end);
            if (!child) break;
            if (SameKey(child->key, name)) {
                found = std::move(child);
                break;
            }
            at = AlignUp(child->end);
        }
        if (!found) return std::nullopt;
        node = std::move(found);
    }
    return node->value;
}

std::optional<std::u16string> VersionBlock::QueryString(std::u16string_view subBlock) const {
    const auto value = QueryValue(subBlock);
    if (!value) return std::nullopt;
    std::u16string text;
    for (std::size_t i = 0; i + 1 < value->size(); i += 2) {
        const char16_t c = WordAt(*value, i);
        if (c == 0) break;
        text += c;
    }
    return text;
}

std::optional<std::uint32_t> VersionBlock::FileVersionMS() const {
    const auto value = QueryValue(u"\\");
    if (!value || value->size() < kFixedInfoSize || DwordAt(*value, 0) != kFixedInfoSignature)
        return std::nullopt;
    return DwordAt(*value, 8);
}

}  // namespace pelmark
