#include "platform/text_lines.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include "platform/ansi_code_page.h"
#include "platform/byte_order_mark.h"
#include "platform/failure.h"
#include "platform/file_access.h"
#include "platform/utf.h"

namespace pelmark {
namespace {

std::string ReadAllBytes(const std::string& path) {
    InputFile file(path);
    std::string bytes;
    char buffer[65536];
    while (const std::size_t n = file.Read(buffer, sizeof buffer)) bytes.append(buffer, n);
    return bytes;
}

std::u16string DecodeStrictUtf8(std::string_view bytes) {
    if (FindInvalidUtf8(bytes) != kUtf8Valid) throw Failure(kUtf8NoMappingText);
    std::u16string text;
    AppendValidUtf8AsUtf16(text, bytes);
    return text;
}

std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        text += static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
    return text;
}

}  // namespace

std::vector<std::u16string> SplitTextLines(std::u16string_view text) {
    const auto zero = text.find(u'\0');
    if (zero != std::u16string_view::npos) text = text.substr(0, zero);
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c != u'\r' && c != u'\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

std::u16string ReadUtf8File(const std::string& path) {
    std::string_view bytes;
    const std::string all = ReadAllBytes(path);
    bytes = all;
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return DecodeStrictUtf8(bytes);
}

std::vector<std::u16string> ReadUtf8Lines(const std::string& path) {
    return SplitTextLines(ReadUtf8File(path));
}

std::vector<std::u16string> ReadLinesByMark(const std::string& path, int ansiCodePage) {
    const std::string all = ReadAllBytes(path);
    const std::string_view bytes = all;
    const ByteOrderMark mark = FindByteOrderMark(bytes);
    const std::string_view text = bytes.substr(mark.length);
    switch (mark.encoding) {
        case MarkedEncoding::Utf8:
            return SplitTextLines(DecodeStrictUtf8(text));
        case MarkedEncoding::Utf16Le:
            return SplitTextLines(DecodeUtf16(text, false));
        case MarkedEncoding::Utf16Be:
            return SplitTextLines(DecodeUtf16(text, true));
        case MarkedEncoding::None:
            break;
    }
    return SplitTextLines(DecodeAnsi(text, ansiCodePage));
}

std::u16string DecodeAnsi(std::string_view bytes, int codePage) {
    if (codePage == kUtf8CodePage) return Utf8ToUtf16Lossy(bytes);
    UErrorCode status = U_ZERO_ERROR;
    const std::string name = "windows-" + std::to_string(codePage);
    UConverter* converter = ucnv_open(name.c_str(), &status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        converter = ucnv_open("windows-1252", &status);
    }
    std::u16string text;
    if (U_FAILURE(status)) {
        for (char b : bytes) text += static_cast<char16_t>(static_cast<unsigned char>(b));
        return text;
    }
    KeepUndefinedBytes(converter);
    text.resize(bytes.size() * 2 + 4);
    UChar* target = reinterpret_cast<UChar*>(text.data());
    const char* source = bytes.data();
    ucnv_toUnicode(converter, &target, target + text.size(), &source, source + bytes.size(),
                   nullptr, true, &status);
    text.resize(target - reinterpret_cast<UChar*>(text.data()));
    ucnv_close(converter);
    return text;
}

}  // namespace pelmark
