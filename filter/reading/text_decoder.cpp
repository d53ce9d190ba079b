#include "filter/reading/text_decoder.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <string>

#include "platform/ansi_code_page.h"
#include "platform/failure.h"
#include "platform/utf.h"

namespace pelmark {

char16_t* DecodedText::Extend(std::size_t count) {
    const std::size_t needed = size_ + count;
    if (needed > capacity_) {
        const std::size_t grown = std::max(needed, capacity_ + capacity_ / 8 + 4096);
        void* larger = std::realloc(storage_.get(), grown * sizeof(char16_t));
        if (!larger) throw std::bad_alloc();
        storage_.release();
        storage_.reset(static_cast<char16_t*>(larger));
        capacity_ = grown;
    }
    char16_t* at = storage_.get() + size_;
    size_ = needed;
    return at;
}

void DecodedText::Erase(std::size_t position, std::size_t count) {
    if (count == 0) return;
    char16_t* p = storage_.get();
    std::memmove(p + position, p + position + count, (size_ - position - count) * sizeof(char16_t));
    size_ -= count;
}

void DecodedText::Append(std::u16string_view text) {
    if (text.empty()) return;  // a buffer never used has no storage to copy to
    char16_t* at = Extend(text.size());
    std::memcpy(at, text.data(), text.size() * sizeof(char16_t));
}

namespace {

template <bool kBigEndian>
class Utf16Decoder : public TextDecoder {
public:
    std::size_t Decode(std::string_view bytes, bool final, DecodedText& out) override {
        const std::size_t units = bytes.size() / 2;
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        char16_t* o = out.Extend(units);
        // The units' bytes as they are (copied whole when the order is the machine's), then
        // swapped where it is not.
        if (units > 0) std::memcpy(o, p, units * 2);  // o is null when nothing was added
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
    std::size_t Decode(std::string_view bytes, bool, DecodedText& out) override {
        char16_t* o = out.Extend(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i)
            o[i] = table_[static_cast<unsigned char>(bytes[i])];
        return bytes.size();
    }

private:
    std::array<char16_t, 256> table_;
};

// UTF-8 as the ANSI code page: never an error. Each maximal ill-formed subsequence becomes
// one U+FFFD; an unfinished character waits for the next block, and at the end of the
// input it is ill-formed too.
class LenientUtf8Decoder : public TextDecoder {
public:
    std::size_t Decode(std::string_view bytes, bool final, DecodedText& out) override {
        const std::size_t use = final ? bytes.size() : bytes.size() - IncompleteUtf8Tail(bytes);
        // Never more units than bytes.
        const std::size_t start = out.size();
        char16_t* o = out.Extend(use);
        out.Truncate(start + (WriteUtf8AsUtf16Lossy(bytes.substr(0, use), o) - o));
        return use;
    }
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

    std::size_t Decode(std::string_view bytes, bool final, DecodedText& out) override {
        const char* source = bytes.data();
        const char* sourceLimit = source + bytes.size();
        for (;;) {
            const std::size_t start = out.size();
            const std::size_t room = bytes.size() + 16;
            UChar* target = reinterpret_cast<UChar*>(out.Extend(room));
            UChar* const first = target;
            UErrorCode status = U_ZERO_ERROR;
            ucnv_toUnicode(converter_, &target, first + room, &source, sourceLimit, nullptr, final,
                           &status);
            out.Truncate(start + static_cast<std::size_t>(target - first));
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
        ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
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
        case InputEncoding::UTF16LE:
            return std::make_unique<Utf16Decoder<false>>();
        case InputEncoding::UTF16BE:
            return std::make_unique<Utf16Decoder<true>>();
        case InputEncoding::UTF7:
            return std::make_unique<IcuDecoder>("UTF-7", false);
        case InputEncoding::ANSI: {
            if (ansiCodePage == kUtf8CodePage) return std::make_unique<LenientUtf8Decoder>();
            const std::string name = "windows-" + std::to_string(ansiCodePage);
            if (IsMultiByteCodePage(ansiCodePage))
                return std::make_unique<IcuDecoder>(name.c_str(), true);
            return std::make_unique<TableDecoder>(SingleByteTable(name.c_str()));
        }
        case InputEncoding::UTF8:
            break;
    }
    throw Failure(u"No decoder for this encoding");
}

}  // namespace pelmark
