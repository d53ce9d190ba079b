// UnscrambleText on arbitrary stored texts: bad hex gives an empty text, anything else a
// valid text; and ScrambleText's output of any valid text unscrambles to that text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/utf.h"
#include "services/update_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using pelmark::fuzz::Check;
    std::u16string stored;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        stored += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    const std::u16string plain = pelmark::services::UnscrambleText(stored);
    Check(pelmark::IsValidUtf16(plain), "an unscrambled text is valid UTF-16");

    // The same units as a text to store: valid ones survive the round trip.
    const std::u16string text = pelmark::Utf8ToUtf16Lossy(pelmark::Utf16ToUtf8(stored));
    const std::u16string scrambled = pelmark::services::ScrambleText(text);
    Check(scrambled.size() == 2 * pelmark::Utf16ToUtf8(text).size(), "two hex digits per byte");
    Check(pelmark::services::UnscrambleText(scrambled) == text, "scramble round trip");
    return 0;
}
