// FormEncode on arbitrary fields: the output holds only the kept characters, "+", "%XX",
// "=" and "&", and decoding it gives back every name and value as UTF-8.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/utf.h"
#include "services/service_channel.h"

namespace {

using pelmark::fuzz::Check;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // lower-case digits are never written
}

/// One encoded name or value back as bytes.
std::string Decode(std::string_view encoded) {
    std::string out;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            Check(i + 2 < encoded.size(), "a whole escape");
            const int high = HexDigit(encoded[i + 1]), low = HexDigit(encoded[i + 2]);
            Check(high >= 0 && low >= 0, "upper-case hex digits");
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            Check((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '*' || c == '-' || c == '.' || c == '_',
                  "only the kept characters stand for themselves");
            out += c;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    pelmark::services::RequestFields fields;
    while (provider.remaining_bytes() > 0 && fields.size() < 16) {
        std::u16string field;
        const std::string raw = provider.ConsumeRandomLengthString(64);
        for (std::size_t i = 0; i + 1 < raw.size(); i += 2)
            field += static_cast<char16_t>(static_cast<unsigned char>(raw[i]) |
                                           static_cast<unsigned char>(raw[i + 1]) << 8);
        fields.push_back(field);
    }
    const std::string encoded = pelmark::services::FormEncode(fields);

    std::vector<std::string_view> pairs;
    for (std::size_t start = 0;;) {
        const std::size_t amp = encoded.find('&', start);
        pairs.push_back(std::string_view(encoded).substr(start, amp - start));
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    if (fields.empty()) {
        Check(encoded.empty(), "no fields, no text");
        return 0;
    }
    Check(pairs.size() == fields.size(), "one pair per field");
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::size_t equals = pairs[i].find('=');
        Check(equals != std::string_view::npos, "every pair has its '='");
        const std::u16string_view field = fields[i];
        const std::size_t split = field.find(u'=');
        Check(Decode(pairs[i].substr(0, equals)) == pelmark::Utf16ToUtf8(field.substr(0, split)),
              "the name decodes back");
        const std::u16string_view value =
            split == std::u16string_view::npos ? std::u16string_view() : field.substr(split + 1);
        Check(Decode(pairs[i].substr(equals + 1)) == pelmark::Utf16ToUtf8(value),
              "the value decodes back");
    }
    return 0;
}
