#include "filter/text_decoder.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "platform/ansi_code_page.h"
#include "platform/failure.h"

namespace pelmark {
namespace {

template <bool kBigEndian>
class Utf16Decoder : public TextDecoder {
public:
    std::size_t Decode(std::string_view bytes, bool final, std::u16string& out) override {
        const std::size_t units = bytes.size() / 2;
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        const std::size_t start = out.size();
        out.resize(start + units);
        char16_t* o = out.data() + start;
        // The units' bytes as they are (copied whole when the order is the machine's), then
        // swapped where it is not.
        std::memcpy(o, p, units * 2);
        if (kBigEndian == (std::endian::native == std::endian::little))
            for (std::size_t i = 0; i < units; ++i) o[i] = __builtin_bswap16(o[i]);
        return final ? bytes.size() : units * 2;
    }
};

// Single-byte code pages decode through a table; a byte the code page leaves undefined
// becomes the code point of the same value.
class TableDecoder : public TextDecoder {
public:
    explicit TableDecoder(const std::array<char16_t, 256>& table) : table_(table) {}
    std::size_t Decode(std::string_view bytes, bool, std::u16string& out) override {
        const std::size_t start = out.size();
        out.resize(start + bytes.size());
        char16_t* o = out.data() + start;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            o[i] = table_[static_cast<unsigned char>(bytes[i])];
        return bytes.size();
    }

private:
    std::array<char16_t, 256> table_;
};


class IcuDecoder : public TextDecoder {
public:
    explicit IcuDecoder(const char* name, bool bytesAsCodePoints) {
        UErrorCode status = U_ZERO_ERROR;
        converter_ = ucnv_open(name, &status);
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            converter_ = ucnv_open("windows-1252", &status);
        }
        if (bytesAsCodePoints) KeepUndefinedBytes(converter_);
    }
    ~IcuDecoder() override { ucnv_close(converter_); }

    std::size_t Decode(std::string_view bytes, bool final, std::u16string& out) override {
        const char* source = bytes.data();
        const char* sourceLimit = source + bytes.size();
        for (;;) {
            const std::size_t start = out.size();
            out.resize(start + bytes.size() + 16);
            UChar* target = reinterpret_cast<UChar*>(out.data() + start);
            UChar* targetLimit = reinterpret_cast<UChar*>(out.data() + out.size());
            UErrorCode status = U_ZERO_ERROR;
            ucnv_toUnicode(converter_, &target, targetLimit, &source, sourceLimit, nullptr,
                           final, &status);
            out.resize(reinterpret_cast<char16_t*>(target) - out.data());
            if (status == U_BUFFER_OVERFLOW_ERROR) continue;
            break;
        }
        // The converter keeps unfinished characters in its own state.
        return bytes.size();
    }

private:
    UConverter* converter_ = nullptr;
};

std::array<char16_t, 256> SingleByteTable(const char* name) {
    std::array<char16_t, 256> table{};
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &status);
    for (int b = 0; b < 256; ++b) {
        table[b] = char16_t(b);
        if (U_FAILURE(status)) continue;
        ucnv_reset(converter);
        ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                            &status);
        const char byte = static_cast<char>(b);
        const char* source = &byte;
        UChar out[4];
        UChar* target = out;
        UErrorCode st = U_ZERO_ERROR;
        ucnv_toUnicode(converter, &target, out + 4, &source, &byte + 1, nullptr, true, &st);
        if (U_SUCCESS(st) && target - out == 1) table[b] = out[0];
    }
    if (converter) ucnv_close(converter);
    return table;
}

bool IsMultiByteCodePage(int codePage) {
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

}  // namespace

std::unique_ptr<TextDecoder> MakeTextDecoder(InputEncoding encoding, int ansiCodePage) {
    switch (encoding) {
        case InputEncoding::UTF16LE: return std::make_unique<Utf16Decoder<false>>();
        case InputEncoding::UTF16BE: return std::make_unique<Utf16Decoder<true>>();
        case InputEncoding::UTF7: return std::make_unique<IcuDecoder>("UTF-7", false);
        case InputEncoding::ANSI: {
            const std::string name = "windows-" + std::to_string(ansiCodePage);
            if (IsMultiByteCodePage(ansiCodePage))
                return std::make_unique<IcuDecoder>(name.c_str(), true);
            return std::make_unique<TableDecoder>(SingleByteTable(name.c_str()));
        }
        case InputEncoding::UTF8: break;
    }
    throw Failure(u"No decoder for this encoding");
}

}  // namespace pelmark
