// Cuts a file into lines. Breaks are LF, CR LF and a lone CR; nothing else ends a line
// and a break at the very end adds no empty line.
//
// Results are those of a reader that takes the file in logical blocks of `blockSize`
// bytes (4096 in the program): a block never ends inside a character (the unfinished
// bytes of a full block start the next one), a UTF-8 byte-order mark in the first block
// switches the decoder, and when a block fails to decode as UTF-8 exactly the lines that
// such a reader hands out before that block come out, then NextLine/AtEnd throw the
// no-mapping Failure. Physically the file is read in larger pieces.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filter/reading/input_encoding.h"
#include "filter/reading/text_decoder.h"
#include "platform/text_lines.h"

namespace pelmark {

class InputFile;

/// The failure of a block that is not well-formed UTF-8.
inline constexpr const auto& kNoMappingMessage = kUtf8NoMappingText;

struct LineReaderOptions {
    bool detectMark = true;
    std::size_t blockSize = 4096;    ///< logical block; at least 4
    std::size_t readSize = 1 << 20;  ///< physical read
    int ansiCodePage = 0;            ///< 0: the system's
    /// Hand out a line as soon as its break has arrived, without waiting for the rest of
    /// its block when the file (a pipe) has no more bytes yet. The lines and the failure
    /// stay those of whole blocks; only lines of a block that later fails to decode have
    /// already come out.
    bool handOutEarly = false;
};

class LineReader {
public:
    LineReader(InputFile& file, InputEncoding encoding, LineReaderOptions options = {});
    ~LineReader();

    /// True when the file has no more bytes and no characters wait to be handed out.
    bool AtEnd();
    /// The next line without its break; valid until the next call.
    std::u16string_view NextLine();
    /// The encoding in use, after the first block's byte-order mark (read here if needed).
    InputEncoding DetectedEncoding();
    /// Bytes of the file decoded or handed out so far (an approximate measure of progress).
    std::uint64_t BytesConsumed() const { return byteMode_ ? regionPos_ : decodedUpTo_; }
    /// The length in bytes of the byte-order mark that DetectedEncoding found, or 0.
    std::size_t MarkLength() {
        DetectedEncoding();
        return markLength_;
    }

    /// For UTF8 input, in place of AtEnd/NextLine: the next piece of the file made of whole
    /// lines of well-formed UTF-8, each with its break; the file's last piece may end with a
    /// line that has none. Empty at the end of the file. The same lines come out, and the
    /// same failure follows them, as through NextLine. Valid until the next call.
    /// When ReadsUtf8Leniently, the pieces are whole lines of raw bytes, not checked: each
    /// line decodes on its own, ill-formed bytes as U+FFFD, to what NextLine gives.
    std::string_view NextUtf8Region();

    /// For input decoded to UTF-16, in place of AtEnd/NextLine: the next piece of decoded
    /// text made of whole lines, each with its break; the file's last piece may end with a
    /// line that has none. Empty at the end of the file. The same lines come out as through
    /// NextLine. Valid until the next call.
    std::u16string_view NextTextRegion();

    /// True when the input is ANSI text in the UTF-8 code page (after the first block's
    /// byte-order mark): NextUtf8Region may then be used too.
    bool ReadsUtf8Leniently();

    /// From now on, each piece from NextTextRegion stays valid until it is handed back with
    /// ReleaseTextRegion, not only until the next call: a reader on another thread can pass
    /// its pieces on without copying them. Call both on the same thread as the reads.
    void RetainTextRegions() { textPieces_.retain = true; }
    /// Hands back a non-empty piece (its first unit) that RetainTextRegions kept valid.
    void ReleaseTextRegion(const char16_t* region);

private:
    /// Reads and decodes more of the file into text_; false when nothing is left.
    bool Refill();
    /// Reads up to `size` more bytes (fewer from a pipe that has no more yet).
    void ReadMoreBytes(std::size_t size);
    void DetectMark();
    void ReadMarkAndDetect();
    void DecodeUtf8Blocks();
    void TakeLenientUtf8Bytes();
    void DecodeOther();

    InputFile& file_;
    InputEncoding encoding_;
    LineReaderOptions options_;
    std::unique_ptr<TextDecoder> decoder_;

    const char* At(std::size_t offset) const { return bytes_.data() + (offset - bytesOffset_); }

    /// Bytes read from the file; bytes_[0] lies at file offset bytesOffset_.
    struct ByteBuffer {
        struct Free {
            void operator()(char* p) const { std::free(p); }
        };
        std::unique_ptr<char, Free> storage;
        std::size_t length = 0, capacity = 0;
        char* data() { return storage.get(); }
        const char* data() const { return storage.get(); }
        std::size_t size() const { return length; }
        void Reserve(std::size_t total);    ///< keeps the content; never zero-fills
        void DropFront(std::size_t count);  ///< moves the rest to the front
    } bytes_;
    std::size_t bytesOffset_ = 0;
    /// Pieces handed out that must stay valid until handed back: how many the current
    /// buffer holds, earlier buffers that still hold some (with how many), and buffers free
    /// for reuse.
    template <typename Buffer>
    struct RetainedPieces {
        bool retain = false;
        std::size_t inCurrent = 0;
        struct Retired {
            Buffer buffer;
            std::size_t pieces = 0;
        };
        std::vector<Retired> retired;
        std::vector<Buffer> spare;

        void Count() { inCurrent += retain ? 1 : 0; }
        /// A buffer to go on in, so that the current one can be retired.
        Buffer Spare();
        void Retire(Buffer current);
        /// One piece comes back; `holds` tells whether a buffer holds it.
        template <typename Holds>
        void Release(const Buffer& current, Holds holds);
    };
    std::size_t decodedUpTo_ = 0;  ///< file offset of the first byte not yet decoded
    std::size_t blockStart_ = 0;   ///< file offset where the current logical block begins
    bool fileEnded_ = false;
    bool markChecked_ = false;
    std::size_t markLength_ = 0;
    bool undecodedRead_ = false;   ///< bytes read for the mark alone wait to be decoded
    bool inputDone_ = false;       ///< every byte decoded
    bool failed_ = false;          ///< the next block fails to decode
    bool byteMode_ = false;        ///< lines go out as UTF-8 regions, never decoded
    std::size_t regionPos_ = 0;    ///< byte mode: file offset of the first byte not handed out
    std::size_t scannedUpTo_ = 0;  ///< byte mode: [regionPos_, here) holds no decided break

    // Decoded characters; text_[textPos_..] wait to be handed out.
    DecodedText text_;
    std::size_t textPos_ = 0;
    std::size_t textUndecided_ = 0;  ///< region mode: text_[textPos_..+this) holds no decided break
    RetainedPieces<DecodedText> textPieces_;
};

}  // namespace pelmark
