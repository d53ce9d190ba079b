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
#include "platform/utf8_check.h"
#include "support/reference_utf8.h"

namespace {

using pelmark::fuzz::Check;
using pelmark::testing::AppendCodePoint;
using pelmark::testing::ReferenceDecodeUtf8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    std::u16string expected;
    std::size_t firstInvalid = pelmark::kUtf8Valid;
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp;
        const std::size_t length = ReferenceDecodeUtf8(bytes, i, cp);
        if (length == 0) {
            firstInvalid = i;
            break;
        }
        AppendCodePoint(expected, cp);
        i += length;
    }
    Check(pelmark::FindInvalidUtf8(bytes) == firstInvalid, "FindInvalidUtf8 finds the first fault");
    Check(pelmark::FindInvalidUtf8After(bytes, 0) == firstInvalid,
          "the check by sequence alone finds the first fault");
    // The input twice, behind 0 to 63 ASCII bytes as its first byte chooses, so that the
    // vector pass meets its faults and cut-off ends at every place in and across its blocks.
    const std::size_t shift = size > 0 ? data[0] % 64 : 0;
    std::string longer(shift, 'a');
    longer.append(bytes).append(bytes);
    Check(pelmark::FindInvalidUtf8(longer) ==
              (firstInvalid == pelmark::kUtf8Valid ? firstInvalid : shift + firstInvalid),
          "FindInvalidUtf8 finds the first fault in a longer text");

    const std::string_view valid = bytes.substr(0, std::min(firstInvalid, bytes.size()));
    std::u16string decoded;
    pelmark::AppendValidUtf8AsUtf16(decoded, valid);
    Check(decoded == expected, "AppendValidUtf8AsUtf16 decodes like the reference");
    // The decoder at every start, so that its vector path meets each alignment and each
    // boundary between ASCII runs and longer sequences.
    for (std::size_t from = 0; from < valid.size() && from < 64; ++from) {
        if ((static_cast<unsigned char>(valid[from]) & 0xC0) == 0x80) continue;
        std::u16string part(valid.size() - from, u'\0');
        part.resize(static_cast<std::size_t>(pelmark::DecodeWtf8(valid.substr(from), part.data()) -
                                             part.data()));
        std::u16string reference;
        for (std::size_t i = from; i < valid.size();) {
            char32_t cp;
            i += ReferenceDecodeUtf8(valid, i, cp);
            AppendCodePoint(reference, cp);
        }
        Check(part == reference, "DecodeWtf8 from any character start decodes like the reference");
    }

    // The unfinished tail: only after whole characters, and only a completable start.
    const std::size_t tail = pelmark::testing::ReferenceUnfinishedUtf8Tail(bytes);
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
