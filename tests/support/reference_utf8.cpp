#include "support/reference_utf8.h"

namespace pelmark::testing {
namespace {

// True when `prefix` can be completed to a well-formed character by continuation bytes.
bool CanComplete(std::string_view prefix) {
    for (std::size_t extra = 1; extra + prefix.size() <= 4; ++extra) {
        // Try every continuation byte for the first added byte; later ones 0x80 suffice.
        for (int c = 0x80; c <= 0xBF; ++c) {
            std::string candidate(prefix);
            candidate += char(c);
            candidate.append(extra - 1, char(0x80));
            char32_t cp;
            if (ReferenceDecodeUtf8(candidate, 0, cp) == candidate.size()) return true;
        }
    }
    return false;
}

}  // namespace

std::size_t ReferenceDecodeUtf8(std::string_view bytes, std::size_t i, char32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char b0 = byte(i);
    std::size_t len;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, min = 0x80, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, min = 0x800, cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, min = 0x10000, cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + len > bytes.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

void AppendCodePoint(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += char16_t(cp);
    } else {
        out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
        out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
}

std::size_t ReferenceUnfinishedUtf8Tail(std::string_view bytes) {
    for (std::size_t k = 1; k <= 3 && k <= bytes.size(); ++k) {
        const std::string_view tail = bytes.substr(bytes.size() - k);
        char32_t cp;
        if (ReferenceDecodeUtf8(tail, 0, cp) == k) return 0;  // ends with a whole character
        if (CanComplete(tail)) return k;
    }
    return 0;
}

}  // namespace pelmark::testing
