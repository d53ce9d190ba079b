// A gzip member's header, taken in pieces as they come: the fixed ten bytes, then the
// optional extra field, name, comment and header CRC its flags announce. Only its end
// matters to the decoder; nothing of it is kept, so a name without end costs no memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pelmark {

class GzipHeader {
public:
    enum class Status { kMore, kComplete, kCorrupt };

    /// Takes header bytes from the start of `input`; `consumed` tells how many. kComplete
    /// once the header ended (the deflate data starts after what was consumed).
    Status Take(std::span<const std::uint8_t> input, std::size_t& consumed);
    /// Gets ready for the next member's header.
    void Restart() { *this = GzipHeader(); }

private:
    enum class Part { kFixed, kExtraLength, kExtra, kName, kComment, kCrc, kDone };

    /// The part after `part` that the flags ask for.
    Part After(Part part) const;
    Status Check();

    Part part_ = Part::kFixed;
    std::uint8_t flags_ = 0;
    std::array<std::uint8_t, 10> fixed_{};  ///< the fixed part, then the CRC's two bytes
    std::size_t have_ = 0;                  ///< bytes of the current part held or skipped
    std::size_t extraLength_ = 0;
    std::uint32_t crc_ = 0;  ///< CRC-32 of the header so far, for the header CRC
};

}  // namespace pelmark
