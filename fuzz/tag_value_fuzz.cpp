// GetTagValue on arbitrary reply lines and names: the value is exactly what lies between
// "<name>" and "</name>" (name lowered in A..Z) when the line is made of them, else empty;
// it never reads outside the line.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/utf.h"
#include "services/service_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const std::u16string name = pelmark::Utf8ToUtf16Lossy(provider.ConsumeRandomLengthString(24));
    std::u16string line = pelmark::Utf8ToUtf16Lossy(provider.ConsumeRemainingBytesAsString());
    std::u16string lower = name;
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    const std::u16string opening = u"<" + lower + u">", closing = u"</" + lower + u">";

    // Half the time the line is wrapped in the tags, so that the value path runs.
    const bool wrap = !line.empty() && line[0] == u'w';
    if (wrap) line = opening + line.substr(1) + closing;

    std::u16string expected;
    if (!name.empty() && line.size() >= opening.size() + closing.size() &&
        line.starts_with(opening) && line.ends_with(closing))
        expected = line.substr(opening.size(), line.size() - opening.size() - closing.size());
    pelmark::fuzz::Check(pelmark::services::GetTagValue(line, name) == expected, "GetTagValue");
    return 0;
}
