// The strict UTF-8 helpers against a decoder that follows the Unicode rules one code point
// at a time: where the first ill-formed sequence starts, the unfinished tail, the decoded
// text, the lossy decoding and the WTF-8 round trips.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/utf.h"

namespace {

using pelmark::fuzz::Check;

/// Length of the well-formed character at bytes[i] with its code point, or 0.
std::size_t DecodeOne(std::string_view bytes, std::size_t i, char32_t& cp) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = at(i);
    std::size_t length;
    char32_t least;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if (lead >= 0xC0 && lead < 0xE0) {
        length = 2, least = 0x80, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3, least = 0x800, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF8) {
        length = 4, least = 0x10000, cp = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > bytes.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((at(i + k) & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (at(i + k) & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

void AppendCodePoint(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
}

/// True when `tail` is the start of some well-formed character: some continuation bytes
/// complete it.
bool Completable(std::string_view tail) {
    for (std::size_t extra = 1; tail.size() + extra <= 4; ++extra) {
        for (int next = 0x80; next <= 0xBF; ++next) {
            std::string candidate(tail);
            candidate += static_cast<char>(next);
            candidate.append(extra - 1, static_cast<char>(0x80));
            char32_t cp;
            if (DecodeOne(candidate, 0, cp) == candidate.size()) return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    std::u16string expected;
    std::size_t firstInvalid = pelmark::kUtf8Valid;
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp;
        const std::size_t length = DecodeOne(bytes, i, cp);
        if (length == 0) {
            firstInvalid = i;
            break;
        }
        AppendCodePoint(expected, cp);
        i += length;
    }
    Check(pelmark::FindInvalidUtf8(bytes) == firstInvalid, "FindInvalidUtf8 finds the first fault");

    const std::string_view valid = bytes.substr(0, std::min(firstInvalid, bytes.size()));
    std::u16string decoded;
    pelmark::AppendValidUtf8AsUtf16(decoded, valid);
    Check(decoded == expected, "AppendValidUtf8AsUtf16 decodes like the reference");

    // The unfinished tail: only after whole characters, and only a completable start.
    std::size_t tail = 0;
    for (std::size_t k = 1; k <= 3 && k <= bytes.size(); ++k) {
        const std::string_view candidate = bytes.substr(bytes.size() - k);
        char32_t cp;
        if (DecodeOne(candidate, 0, cp) == k) break;
        if (Completable(candidate)) {
            tail = k;
            break;
        }
    }
    Check(pelmark::IncompleteUtf8Tail(bytes) == tail, "IncompleteUtf8Tail");

    // Lossy decoding of valid input is the plain decoding, and its result is valid UTF-16
    // that goes back to the same bytes.
    const std::u16string lossy = pelmark::Utf8ToUtf16Lossy(bytes);
    Check(pelmark::IsValidUtf16(lossy), "lossy decoding gives valid UTF-16");
    if (firstInvalid == pelmark::kUtf8Valid) {
        Check(lossy == expected, "lossy decoding of valid UTF-8");
        Check(pelmark::Utf16ToUtf8(lossy) == bytes, "UTF-8 round trip");
    } else {
        Check(lossy.size() > 0, "lossy decoding of invalid UTF-8 is never empty");
    }

    // The bytes taken as UTF-16 code units: WTF-8 keeps them all.
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       static_cast<unsigned char>(bytes[i + 1]) << 8);
    std::string wtf8;
    pelmark::AppendUtf16AsWtf8(wtf8, units);
    std::u16string back;
    pelmark::AppendWtf8AsUtf16(back, wtf8);
    Check(back == units, "WTF-8 round trip");
    std::string asUtf8;
    pelmark::AppendWtf8AsUtf8(asUtf8, wtf8);
    Check(asUtf8 == pelmark::Utf16ToUtf8(units), "WTF-8 to UTF-8 replaces lone surrogates");
    Check(pelmark::FindInvalidUtf8(asUtf8) == pelmark::kUtf8Valid, "UTF-8 output is valid");
    Check(pelmark::IsValidUtf16(units) == (wtf8 == asUtf8), "lone surrogates are detected");
    return 0;
}
