// Streaming decoders for the encodings that never reject input: the ANSI code page,
// UTF-16 in both byte orders and UTF-7. (UTF-8 is strict; the line reader checks it.)
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "filter/reading/input_encoding.h"

namespace pelmark {

/// Decoded characters waiting to be handed out as lines. The storage grows with realloc,
/// which moves a large block by remapping its pages instead of copying them, and by an
/// eighth at a time: a line of gigabytes is held once, never twice during a copy and
/// never with twice its size reserved.
class DecodedText {
public:
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    const char16_t* data() const { return storage_.get(); }
    char16_t operator[](std::size_t i) const { return storage_.get()[i]; }
    /// Makes room for `count` more units at the end and returns where they go; they count
    /// as text until Truncate says otherwise.
    char16_t* Extend(std::size_t count);
    void Truncate(std::size_t size) { size_ = size; }
    void Erase(std::size_t position, std::size_t count);
    void Append(std::u16string_view text);

private:
    struct Free {
        void operator()(char16_t* p) const { std::free(p); }
    };
    std::unique_ptr<char16_t, Free> storage_;
    std::size_t size_ = 0, capacity_ = 0;
};

class TextDecoder {
public:
    virtual ~TextDecoder() = default;
    /// Decodes whole characters from the front of `bytes`, appending them to `out`, and
    /// returns how many bytes it used; an unfinished character stays for the next call.
    /// With `final` the input ends here and everything is used (an odd UTF-16 byte is
    /// dropped).
    virtual std::size_t Decode(std::string_view bytes, bool final, DecodedText& out) = 0;
};

/// A decoder for ANSI (the given Windows code page), UTF16LE, UTF16BE or UTF7.
std::unique_ptr<TextDecoder> MakeTextDecoder(InputEncoding encoding, int ansiCodePage);

}  // namespace pelmark
