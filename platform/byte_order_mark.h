// The byte-order marks a text file may start with, tested in one place for every reader.
#pragma once

#include <cstddef>
#include <string_view>

namespace pelmark {

enum class MarkedEncoding { None, Utf8, Utf16Le, Utf16Be };

struct ByteOrderMark {
    MarkedEncoding encoding = MarkedEncoding::None;
    std::size_t length = 0;  ///< bytes of the mark; 0 when there is none
};

/// The mark at the start of `bytes`: EF BB BF (UTF-8), FF FE (UTF-16 LE), FE FF (UTF-16 BE).
inline ByteOrderMark FindByteOrderMark(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return {MarkedEncoding::Utf8, 3};
    if (bytes.starts_with("\xFF\xFE")) return {MarkedEncoding::Utf16Le, 2};
    if (bytes.starts_with("\xFE\xFF")) return {MarkedEncoding::Utf16Be, 2};
    return {};
}

}  // namespace pelmark
