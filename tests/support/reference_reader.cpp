#include "support/reference_reader.h"

#include <stdexcept>

#include "support/reference_utf8.h"

namespace pelmark::testing {
namespace {

struct DecodeError {};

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
        if (full && encoding_ == InputEncoding::UTF8)
            keep -= ReferenceUnfinishedUtf8Tail(block.substr(skip));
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
                    const std::size_t len = ReferenceDecodeUtf8(text, i, cp);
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
