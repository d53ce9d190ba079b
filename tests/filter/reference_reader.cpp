#include "filter/reference_reader.h"

#include <stdexcept>

namespace pelmark::testing {
namespace {

struct DecodeError {};

// Decodes one well-formed character at s[i]; returns its byte count, 0 when ill-formed
// (including cut off by the end of s).
std::size_t DecodeOne(const std::string& s, std::size_t i, char32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    std::size_t len;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, min = 0x80, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, min = 0x800, cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, min = 0x10000, cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

void AppendCodePoint(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += char16_t(cp);
    } else {
        out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
        out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
}

// True when `prefix` can be completed to a well-formed character by continuation bytes.
bool CanComplete(const std::string& prefix) {
    for (std::size_t extra = 1; extra + prefix.size() <= 4; ++extra) {
        // Try every continuation byte for the first added byte; later ones 0x80 suffice.
        for (int c = 0x80; c <= 0xBF; ++c) {
            std::string candidate = prefix;
            candidate += char(c);
            candidate.append(extra - 1, char(0x80));
            char32_t cp;
            if (DecodeOne(candidate, 0, cp) == candidate.size()) return true;
        }
    }
    return false;
}

std::size_t UnfinishedTail(const std::string& block) {
    for (std::size_t k = 1; k <= 3 && k <= block.size(); ++k) {
        const std::string tail = block.substr(block.size() - k);
        char32_t cp;
        if (DecodeOne(tail, 0, cp) == k) return 0;  // ends with a whole character
        if (CanComplete(tail)) {
            // Only when the bytes before are whole characters does the tail start one.
            return k;
        }
    }
    return 0;
}

class Reader {
public:
    Reader(const std::string& bytes, InputEncoding encoding, std::size_t blockSize)
        : bytes_(bytes), encoding_(encoding), blockSize_(blockSize) {}

    bool AtEnd() {
        while (buffer_.empty() && !noMore_) Fill();
        return noMore_ && buffer_.empty();
    }

    std::u16string NextLine() {
        std::size_t i = 0;
        for (;;) {
            if (i >= buffer_.size()) {
                if (noMore_) return Take(buffer_.size(), buffer_.size());
                Fill();
                continue;
            }
            if (buffer_[i] == u'\n') return Take(i, i + 1);
            if (buffer_[i] == u'\r') {
                if (i + 1 >= buffer_.size() && !noMore_) {
                    Fill();
                    continue;
                }
                const bool crlf = i + 1 < buffer_.size() && buffer_[i + 1] == u'\n';
                return Take(i, i + (crlf ? 2 : 1));
            }
            ++i;
        }
    }

private:
    std::u16string Take(std::size_t lineEnd, std::size_t breakEnd) {
        std::u16string line = buffer_.substr(0, lineEnd);
        buffer_.erase(0, breakEnd);
        return line;
    }

    void Fill() {
        std::string block = bytes_.substr(pos_, blockSize_);
        const bool full = block.size() == blockSize_;
        std::size_t skip = 0;
        if (first_) {
            first_ = false;
            if (block.compare(0, 3, "\xEF\xBB\xBF") == 0) {
                encoding_ = InputEncoding::UTF8, skip = 3;
            } else if (block.compare(0, 2, "\xFF\xFE") == 0) {
                encoding_ = InputEncoding::UTF16LE, skip = 2;
            } else if (block.compare(0, 2, "\xFE\xFF") == 0) {
                encoding_ = InputEncoding::UTF16BE, skip = 2;
            }
        }
        std::size_t keep = block.size();
        if (full && encoding_ == InputEncoding::UTF8) keep -= UnfinishedTail(block.substr(skip));
        if (full && encoding_ != InputEncoding::UTF8 && encoding_ != InputEncoding::ANSI &&
            (block.size() - skip) % 2 == 1)
            keep -= 1;
        pos_ += keep;
        if (pos_ >= bytes_.size()) noMore_ = true;
        const std::string text = block.substr(skip, keep - skip);
        switch (encoding_) {
            case InputEncoding::UTF8:
                for (std::size_t i = 0; i < text.size();) {
                    char32_t cp;
                    const std::size_t len = DecodeOne(text, i, cp);
                    if (len == 0) throw DecodeError{};
                    AppendCodePoint(buffer_, cp);
                    i += len;
                }
                break;
            case InputEncoding::UTF16LE:
            case InputEncoding::UTF16BE:
                for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
                    const auto lo = static_cast<unsigned char>(text[i]);
                    const auto hi = static_cast<unsigned char>(text[i + 1]);
                    buffer_ += encoding_ == InputEncoding::UTF16LE ? char16_t(lo | hi << 8)
                                                                   : char16_t(lo << 8 | hi);
                }
                break;
            default:
                for (unsigned char c : text) buffer_ += char16_t(c);
        }
    }

    const std::string& bytes_;
    InputEncoding encoding_;
    std::size_t blockSize_;
    std::size_t pos_ = 0;
    bool first_ = true;
    bool noMore_ = false;
    std::u16string buffer_;
};

}  // namespace

ReferenceResult ReferenceRead(const std::string& bytes, InputEncoding encoding,
                              std::size_t blockSize) {
    ReferenceResult result;
    Reader reader(bytes, encoding, blockSize);
    try {
        while (!reader.AtEnd()) result.lines.push_back(reader.NextLine());
    } catch (const DecodeError&) {
        result.failed = true;
    }
    return result;
}

}  // namespace pelmark::testing
