// ASCII letter case, the only case folding the file formats and protocols here know:
// A..Z and a..z, nothing else.
#pragma once

#include <string>
#include <string_view>

namespace pelmark {

/// A..Z lowered; every other unit unchanged.
constexpr char16_t AsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}
constexpr char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}
/// 0..9, A..Z or a..z.
constexpr bool IsAsciiAlnum(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
/// a..z raised; every other unit unchanged.
constexpr char16_t AsciiUpper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

inline std::u16string AsciiLowerCopy(std::u16string_view text) {
    std::u16string lower(text);
    for (char16_t& c : lower) c = AsciiLower(c);
    return lower;
}
inline std::string AsciiLowerCopy(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = AsciiLower(c);
    return lower;
}

/// Equal when A..Z and a..z are taken as the same letters.
template <typename Char>
constexpr bool EqualIgnoringAsciiCase(std::basic_string_view<Char> a,
                                      std::basic_string_view<Char> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

}  // namespace pelmark
