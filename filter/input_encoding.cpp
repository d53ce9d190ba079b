#include "filter/input_encoding.h"

#include <string>

#include "platform/file_access.h"
#include "platform/utf.h"

namespace pelmark {

InputEncoding EncodingFromSignature(const unsigned char* b, std::size_t n) {
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return InputEncoding::UTF8;
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) return InputEncoding::UTF16BE;
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return InputEncoding::UTF16LE;
    if (n >= 4 && b[0] == 0x2B && b[1] == 0x2F && b[2] == 0x76 &&
        (b[3] == 0x38 || b[3] == 0x39 || b[3] == 0x2B || b[3] == 0x2F))
        return InputEncoding::UTF7;
    return InputEncoding::ANSI;
}

InputEncoding DetectFileEncoding(const std::string& path) {
    InputFile file(path);
    unsigned char head[4];
    const std::size_t got = file.Read(reinterpret_cast<char*>(head), sizeof head);
    return EncodingFromSignature(head, got);
}

bool PassesUtf8Trial(const std::string& path) {
    // Only regular files: reading a pipe or a device here would consume or never end.
    if (!IsRegularFile(path)) return false;
    try {
        InputFile file(path);
        // The size may have changed since it was taken: read to the end, within the limit.
        std::string content;
        char buffer[1 << 16];
        for (;;) {
            const std::size_t got = file.Read(buffer, sizeof buffer);
            if (got == 0) break;
            content.append(buffer, got);
            if (static_cast<std::int64_t>(content.size()) >= kUtf8TrialLimit * 2) return false;
        }
        return FindInvalidUtf8(content) == kUtf8Valid;
    } catch (...) {
        return false;
    }
}

InputEncoding EncodingForRun(EncodingChoice choice, const std::string& path) {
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
    // A pipe can be read only once: its byte-order mark is left to the line reader, and
    // without one it is read in the ANSI code page. (A device fails when the run opens it.)
    if (!IsRegularFile(path) && FileSizeOf(path) >= 0) return InputEncoding::ANSI;
    const InputEncoding bySignature = DetectFileEncoding(path);
    if (bySignature != InputEncoding::ANSI) return bySignature;
    if (FileSizeOf(path) < kUtf8TrialLimit && PassesUtf8Trial(path)) return InputEncoding::UTF8;
    return InputEncoding::ANSI;
}

}  // namespace pelmark
