#include "filter/reading/line_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "filter/text/line_breaks.h"
#include "platform/ansi_code_page.h"
#include "platform/byte_order_mark.h"
#include "platform/failure.h"
#include "platform/file_access.h"
#include "platform/utf.h"

namespace pelmark {
namespace {}  // namespace

LineReader::LineReader(InputFile& file, InputEncoding encoding, LineReaderOptions options)
    : file_(file), encoding_(encoding), options_(options) {
    if (options_.blockSize < 4) options_.blockSize = 4;
    if (options_.readSize < options_.blockSize) options_.readSize = options_.blockSize;
    if (options_.ansiCodePage == 0) options_.ansiCodePage = SystemAnsiCodePage();
}

LineReader::~LineReader() = default;

void LineReader::ByteBuffer::Reserve(std::size_t total) {
    if (total <= capacity) return;
    const std::size_t grown = std::max(total, capacity * 2);
    // realloc moves large blocks by remapping their pages instead of copying them, which
    // matters for a line of gigabytes.
    void* larger = std::realloc(storage.get(), grown);
    if (!larger) throw std::bad_alloc();
    storage.release();
    storage.reset(static_cast<char*>(larger));
    capacity = grown;
}

void LineReader::ByteBuffer::DropFront(std::size_t count) {
    std::memmove(storage.get(), storage.get() + count, length - count);
    length -= count;
}

void LineReader::ReadMoreBytes(std::size_t size) {
    // Drop what is decoded (or handed out), keeping the current logical block, whose end
    // may still be checked, and anything undecoded.
    const std::size_t done = byteMode_ ? regionPos_ : decodedUpTo_;
    const std::size_t keepFrom = std::min(done, blockStart_);
    if (keepFrom > bytesOffset_) {
        bytes_.DropFront(keepFrom - bytesOffset_);
        bytesOffset_ = keepFrom;
    }
    const std::size_t old = bytes_.size();
    bytes_.Reserve(old + size);
    if (options_.handOutEarly) {
        // Whatever has arrived; nothing at all only at the end of the file.
        const std::size_t got = file_.ReadSome(bytes_.data() + old, size);
        bytes_.length = old + got;
        if (got == 0) fileEnded_ = true;
        return;
    }
    const std::size_t got = file_.Read(bytes_.data() + old, size);
    bytes_.length = old + got;
    if (got < size) fileEnded_ = true;
}

void LineReader::ReadMarkAndDetect() {
    // The first read only needs the first block, and a large file may go on elsewhere
    // (read on several threads): a full read would fill fresh memory for nothing. Small
    // files still come whole.
    constexpr std::size_t kFirstRead = 64 * 1024;
    ReadMoreBytes(std::min(options_.readSize, std::max(kFirstRead, options_.blockSize)));
    // A mark may arrive a byte at a time from a pipe.
    while (options_.handOutEarly && bytes_.size() < 3 && !fileEnded_)
        ReadMoreBytes(options_.readSize);
    DetectMark();
}

void LineReader::DetectMark() {
    markChecked_ = true;
    if (!options_.detectMark) return;
    const ByteOrderMark mark = FindByteOrderMark(
        std::string_view(bytes_.data(), std::min(bytes_.size(), options_.blockSize)));
    switch (mark.encoding) {
        case MarkedEncoding::Utf8:
            encoding_ = InputEncoding::UTF8;
            break;
        case MarkedEncoding::Utf16Le:
            encoding_ = InputEncoding::UTF16LE;
            break;
        case MarkedEncoding::Utf16Be:
            encoding_ = InputEncoding::UTF16BE;
            break;
        case MarkedEncoding::None:
            return;
    }
    decodedUpTo_ = markLength_ = mark.length;
}

// Decodes every complete logical block now in memory. A full block leaves an unfinished
// character for the next one; the last, short block must decode whole.
void LineReader::DecodeUtf8Blocks() {
    const std::size_t available = bytesOffset_ + bytes_.size();
    const std::size_t block = options_.blockSize;
    std::size_t p = blockStart_;
    std::size_t decodeTo = 0;  // beyond p: the valid part of a block still arriving
    auto at = [&](std::size_t offset) { return At(offset); };
    for (;;) {
        const std::size_t from = std::max(p, decodedUpTo_);
        if (p + block <= available) {
            const std::string_view whole(at(p), block);
            const std::size_t tail = IncompleteUtf8Tail(whole);
            const std::size_t end = p + block - tail;
            if (FindInvalidUtf8(std::string_view(at(from), end - from)) != kUtf8Valid) {
                failed_ = true;
                break;
            }
            p = end;
            continue;
        }
        if (fileEnded_) {
            if (FindInvalidUtf8(std::string_view(at(from), available - from)) != kUtf8Valid) {
                failed_ = true;
                break;
            }
            p = available;
            inputDone_ = true;
        } else if (options_.handOutEarly && available > from) {
            // The complete characters that have arrived of this block, when valid so far;
            // the whole block is still checked once it is complete.
            const std::string_view arrived(at(from), available - from);
            const std::size_t end = available - IncompleteUtf8Tail(arrived);
            if (end > from && FindInvalidUtf8(std::string_view(at(from), end - from)) == kUtf8Valid)
                decodeTo = end;
        }
        break;
    }
    decodeTo = std::max(decodeTo, p);
    const std::size_t from = decodedUpTo_;
    if (decodeTo > from) {
        if (!byteMode_) {
            const std::size_t start = text_.size();
            char16_t* o = text_.Extend(decodeTo - from);  // never more units than bytes
            text_.Truncate(start +
                           (DecodeWtf8(std::string_view(at(from), decodeTo - from), o) - o));
        }
        decodedUpTo_ = decodeTo;
    }
    blockStart_ = p;
}

void LineReader::DecodeOther() {
    if (!decoder_) decoder_ = MakeTextDecoder(encoding_, options_.ansiCodePage);
    const std::size_t available = bytesOffset_ + bytes_.size();
    const std::string_view pending(At(decodedUpTo_), available - decodedUpTo_);
    const std::size_t before = text_.size();
    const bool first = decodedUpTo_ == 0;
    decodedUpTo_ += decoder_->Decode(pending, fileEnded_, text_);
    // The UTF-7 signature decodes to U+FEFF; it is a mark, not text of the first line.
    if (first && encoding_ == InputEncoding::UTF7 && text_.size() > before &&
        text_[before] == u'\uFEFF')
        text_.Erase(before, 1);
    blockStart_ = decodedUpTo_;
    if (fileEnded_) inputDone_ = true;
}

bool LineReader::Refill() {
    if (inputDone_) return false;
    if (failed_) throw Failure(kNoMappingMessage);
    // Drop the characters already handed out.
    if (textPieces_.inCurrent > 0) {
        // Pieces handed out still point into text_: continue in another buffer.
        DecodedText next = textPieces_.Spare();
        next.Truncate(0);
        next.Append(std::u16string_view(text_.data() + textPos_, text_.size() - textPos_));
        textPieces_.Retire(std::move(text_));
        text_ = std::move(next);
        textPos_ = 0;
    } else if (textPos_ > 0) {
        text_.Erase(0, textPos_);
        textPos_ = 0;
    }
    const std::size_t before = text_.size();
    while (!inputDone_ && text_.size() == before) {
        if (!markChecked_)
            ReadMarkAndDetect();
        else if (undecodedRead_)
            undecodedRead_ = false;  // decode those first: a pipe may have no more yet
        else
            ReadMoreBytes(options_.readSize);
        if (encoding_ == InputEncoding::UTF8) {
            DecodeUtf8Blocks();
            if (failed_ && text_.size() == before) throw Failure(kNoMappingMessage);
        } else {
            DecodeOther();
        }
    }
    return text_.size() > before;
}

InputEncoding LineReader::DetectedEncoding() {
    if (!markChecked_) {
        ReadMarkAndDetect();
        undecodedRead_ = true;
    }
    return encoding_;
}

namespace {

// Just past the last break in [begin, end) whose kind is known: a CR as the very last byte
// may still be the first half of CR LF. Null when there is none.
const char* AfterLastDecidedBreak(const char* begin, const char* end) {
    for (const char* q = end; q > begin;) {
        --q;
        if (*q == '\n' || (*q == '\r' && q + 1 < end)) return q + 1;
    }
    return nullptr;
}

}  // namespace

bool LineReader::ReadsUtf8Leniently() {
    return DetectedEncoding() == InputEncoding::ANSI && options_.ansiCodePage == kUtf8CodePage;
}

// Lenient UTF-8 in byte mode: every byte read counts as decoded. Line breaks are ASCII and
// never part of an ill-formed subsequence, and an unfinished character carried between
// blocks decodes as if the blocks were one, so each line decodes alone to the same text.
void LineReader::TakeLenientUtf8Bytes() {
    decodedUpTo_ = bytesOffset_ + bytes_.size();
    blockStart_ = decodedUpTo_;
    if (fileEnded_) inputDone_ = true;
}

std::string_view LineReader::NextUtf8Region() {
    if (!byteMode_) {
        const bool lenient = ReadsUtf8Leniently();
        byteMode_ = true;
        regionPos_ = decodedUpTo_;
        if (lenient) TakeLenientUtf8Bytes();
    }
    for (;;) {
        const char* begin = At(regionPos_);
        const char* end = At(decodedUpTo_);
        if (inputDone_) {
            regionPos_ = decodedUpTo_;
            return std::string_view(begin, end - begin);
        }
        // Bytes already looked at hold no break (a very long line): look at the new ones.
        const char* scanFrom = At(std::max(regionPos_, scannedUpTo_));
        if (const char* cut = AfterLastDecidedBreak(scanFrom, end)) {
            regionPos_ += cut - begin;
            return std::string_view(begin, cut - begin);
        }
        // A CR at the very end is still undecided: look at it again next time.
        scannedUpTo_ = decodedUpTo_ - (end > scanFrom && end[-1] == '\r' ? 1 : 0);
        if (failed_) throw Failure(kNoMappingMessage);
        if (undecodedRead_)
            undecodedRead_ = false;
        else
            ReadMoreBytes(options_.readSize);
        if (encoding_ == InputEncoding::UTF8)
            DecodeUtf8Blocks();
        else
            TakeLenientUtf8Bytes();
    }
}

template <typename Buffer>
Buffer LineReader::RetainedPieces<Buffer>::Spare() {
    if (spare.empty()) return Buffer();
    Buffer buffer = std::move(spare.back());
    spare.pop_back();
    return buffer;
}

template <typename Buffer>
void LineReader::RetainedPieces<Buffer>::Retire(Buffer current) {
    retired.push_back({std::move(current), inCurrent});
    inCurrent = 0;
}

template <typename Buffer>
template <typename Holds>
void LineReader::RetainedPieces<Buffer>::Release(const Buffer& current, Holds holds) {
    if (holds(current)) {
        --inCurrent;
        return;
    }
    for (auto it = retired.begin(); it != retired.end(); ++it) {
        if (!holds(it->buffer)) continue;
        if (--it->pieces == 0) {
            spare.push_back(std::move(it->buffer));
            retired.erase(it);
        }
        return;
    }
}

void LineReader::ReleaseTextRegion(const char16_t* region) {
    textPieces_.Release(text_, [region](const DecodedText& text) {
        return region >= text.data() && region < text.data() + text.capacity();
    });
}

std::u16string_view LineReader::NextTextRegion() {
    for (;;) {
        const char16_t* begin = text_.data() + textPos_;
        const char16_t* end = text_.data() + text_.size();
        if (inputDone_) {
            textPos_ = text_.size();
            if (end > begin) textPieces_.Count();
            return std::u16string_view(begin, end - begin);
        }
        // The last break whose kind is known: a CR as the very last unit may still be the
        // first half of CR LF. Units already looked at hold none (a very long line).
        for (const char16_t* q = end; q > begin + textUndecided_;) {
            --q;
            if (*q == u'\n' || (*q == u'\r' && q + 1 < end)) {
                textPos_ = q + 1 - text_.data();
                textUndecided_ = 0;
                textPieces_.Count();
                return std::u16string_view(begin, q + 1 - begin);
            }
        }
        textUndecided_ = (end - begin) - (end > begin && end[-1] == u'\r' ? 1 : 0);
        Refill();  // moves the waiting text to the front
    }
}

bool LineReader::AtEnd() {
    while (textPos_ == text_.size()) {
        if (!Refill()) return true;
    }
    return false;
}

std::u16string_view LineReader::NextLine() {
    std::size_t scanFrom = textPos_;
    for (;;) {
        const char16_t* begin = text_.data();
        const char16_t* end = begin + text_.size();
        const char16_t* hit = FindLineBreak(begin + scanFrom, end);
        if (hit != end) {
            const std::size_t at = hit - begin;
            if (*hit == u'\n') {
                const std::u16string_view line(begin + textPos_, at - textPos_);
                textPos_ = at + 1;
                return line;
            }
            // A CR: look at the next character, reading on when it is not here yet.
            if (at + 1 < text_.size()) {
                const std::u16string_view line(begin + textPos_, at - textPos_);
                textPos_ = at + (text_[at + 1] == u'\n' ? 2 : 1);
                return line;
            }
            if (inputDone_) {
                const std::u16string_view line(begin + textPos_, at - textPos_);
                textPos_ = at + 1;
                return line;
            }
        } else if (inputDone_) {
            const std::u16string_view line(begin + textPos_, text_.size() - textPos_);
            textPos_ = text_.size();
            return line;
        }
        const std::size_t scanned = (hit != end ? hit - begin : text_.size()) - textPos_;
        Refill();
        scanFrom = textPos_ + scanned;  // Refill moved the waiting text to the front
    }
}

}  // namespace pelmark
