// Streaming decoders for the encodings that never reject input: the ANSI code page,
// UTF-16 in both byte orders and UTF-7. (UTF-8 is strict; the line reader checks it.)
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "filter/input_encoding.h"

namespace pelmark {

class TextDecoder {
public:
    virtual ~TextDecoder() = default;
    /// Decodes whole characters from the front of `bytes`, appending them to `out`, and
    /// returns how many bytes it used; an unfinished character stays for the next call.
    /// With `final` the input ends here and everything is used (an odd UTF-16 byte is
    /// dropped).
    virtual std::size_t Decode(std::string_view bytes, bool final, std::u16string& out) = 0;
};

/// A decoder for ANSI (the given Windows code page), UTF16LE, UTF16BE or UTF7.
std::unique_ptr<TextDecoder> MakeTextDecoder(InputEncoding encoding, int ansiCodePage);

}  // namespace pelmark
