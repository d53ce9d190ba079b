#include "filter/reading/input_encoding.h"

#include <string>
#include <string_view>

#include "platform/byte_order_mark.h"
#include "platform/file_access.h"
#include "platform/file_mapping.h"
#include "platform/utf.h"

namespace pelmark {

InputEncoding EncodingFromSignature(const unsigned char* b, std::size_t n) {
    switch (FindByteOrderMark(std::string_view(reinterpret_cast<const char*>(b), n)).encoding) {
        case MarkedEncoding::Utf8:
            return InputEncoding::UTF8;
        case MarkedEncoding::Utf16Le:
            return InputEncoding::UTF16LE;
        case MarkedEncoding::Utf16Be:
            return InputEncoding::UTF16BE;
        case MarkedEncoding::None:
            break;
    }
    if (n >= 4 && b[0] == 0x2B && b[1] == 0x2F && b[2] == 0x76 &&
        (b[3] == 0x38 || b[3] == 0x39 || b[3] == 0x2B || b[3] == 0x2F))
        return InputEncoding::UTF7;
    return InputEncoding::ANSI;
}

InputEncoding DetectFileEncoding(InputFile& file) {
    unsigned char head[4];
    const std::size_t got = file.ReadAt(0, reinterpret_cast<char*>(head), sizeof head);
    return EncodingFromSignature(head, got);
}

namespace {

// The trial of a file read rather than mapped: to the end, within twice the limit (the file
// may have grown since its size was taken), or like a mapping up to `upTo` bytes.
bool ReadPassesUtf8Trial(InputFile& file, std::uint64_t upTo = UINT64_MAX) {
    std::string content;
    char buffer[1 << 16];
    while (content.size() < upTo) {
        const std::size_t got = file.ReadAt(content.size(), buffer, sizeof buffer);
        if (got == 0) break;
        content.append(buffer, got);
        if (static_cast<std::int64_t>(content.size()) >= kUtf8TrialLimit * 2) return false;
    }
    return FindInvalidUtf8(content) == kUtf8Valid;
}

}  // namespace

bool PassesUtf8Trial(InputFile& file) {
    // A small file is read: unmapping it would stop every other thread of the process to
    // drop the mapping from its view of memory, which a walk over many files pays per file.
    constexpr std::uint64_t kMapTrialFrom = 1 << 20;
    try {
        if (file.Size() < kMapTrialFrom) return ReadPassesUtf8Trial(file, file.Size());
        const FileMapping mapping(file);
        if (!mapping.Mapped()) return ReadPassesUtf8Trial(file);
        bool valid = false;
        {
            const FileMapping::Reading reading(mapping);
            valid = FindInvalidUtf8(std::string_view(mapping.data(), mapping.size())) == kUtf8Valid;
        }
        // Cut short meanwhile: what was checked is not the file's.
        return valid && mapping.Intact();
    } catch (...) {
        return false;
    }
}

InputEncoding EncodingForRun(EncodingChoice choice, InputFile& file) {
    switch (choice) {
        case EncodingChoice::Utf8:
            return InputEncoding::UTF8;
        case EncodingChoice::Ansi:
            return InputEncoding::ANSI;
        case EncodingChoice::Utf16Le:
            return InputEncoding::UTF16LE;
        case EncodingChoice::Utf16Be:
            return InputEncoding::UTF16BE;
        case EncodingChoice::AutoDetect:
            break;
    }
    if (!file.IsRegular()) return InputEncoding::ANSI;
    const InputEncoding bySignature = DetectFileEncoding(file);
    if (bySignature != InputEncoding::ANSI) return bySignature;
    if (file.Size() < static_cast<std::uint64_t>(kUtf8TrialLimit) && PassesUtf8Trial(file))
        return InputEncoding::UTF8;
    return InputEncoding::ANSI;
}

}  // namespace pelmark
