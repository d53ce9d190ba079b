#include "filter/decompress/gzip_header.h"

#include <zlib.h>

#include <algorithm>

namespace pelmark {
namespace {

constexpr std::uint8_t kHeaderCrc = 2, kExtra = 4, kName = 8, kComment = 16;
constexpr std::uint8_t kReserved = 0xE0;

}  // namespace

GzipHeader::Part GzipHeader::After(Part part) const {
    switch (part) {
        case Part::kFixed:
            if (flags_ & kExtra) return Part::kExtraLength;
            [[fallthrough]];
        case Part::kExtraLength:  // an empty extra field: below
        case Part::kExtra:
            if (flags_ & kName) return Part::kName;
            [[fallthrough]];
        case Part::kName:
            if (flags_ & kComment) return Part::kComment;
            [[fallthrough]];
        case Part::kComment:
            if (flags_ & kHeaderCrc) return Part::kCrc;
            [[fallthrough]];
        default:
            return Part::kDone;
    }
}

GzipHeader::Status GzipHeader::Take(std::span<const std::uint8_t> input, std::size_t& consumed) {
    consumed = 0;
    while (part_ != Part::kDone && consumed < input.size()) {
        const std::span<const std::uint8_t> rest = input.subspan(consumed);
        std::size_t taken = 0;
        bool partEnds = false;
        switch (part_) {
            case Part::kFixed:
            case Part::kExtraLength:
            case Part::kCrc: {
                const std::size_t size = part_ == Part::kFixed ? 10 : 2;
                taken = std::min(size - have_, rest.size());
                std::copy_n(rest.begin(), taken, fixed_.begin() + have_);
                have_ += taken;
                partEnds = have_ == size;
                break;
            }
            case Part::kExtra:
                taken = std::min(extraLength_ - have_, rest.size());
                have_ += taken;
                partEnds = have_ == extraLength_;
                break;
            case Part::kName:
            case Part::kComment: {  // up to and with a zero byte
                const auto zero = std::find(rest.begin(), rest.end(), 0);
                partEnds = zero != rest.end();
                taken = static_cast<std::size_t>(zero - rest.begin()) + (partEnds ? 1 : 0);
                break;
            }
            case Part::kDone:
                break;
        }
        if (part_ != Part::kCrc) crc_ = crc32(crc_, rest.data(), static_cast<uInt>(taken));
        consumed += taken;
        if (!partEnds) continue;
        if (Check() == Status::kCorrupt) return Status::kCorrupt;
        const bool extraFollows = part_ == Part::kExtraLength && extraLength_ > 0;
        part_ = extraFollows ? Part::kExtra : After(part_);
        have_ = 0;
    }
    return part_ == Part::kDone ? Status::kComplete : Status::kMore;
}

// At the end of a part: what it holds must fit the format.
GzipHeader::Status GzipHeader::Check() {
    switch (part_) {
        case Part::kFixed:
            flags_ = fixed_[3];
            // The magic and the deflate method, as detection saw them, and no reserved flag.
            if (fixed_[0] != 0x1F || fixed_[1] != 0x8B || fixed_[2] != 8) return Status::kCorrupt;
            if (flags_ & kReserved) return Status::kCorrupt;
            break;
        case Part::kExtraLength:
            extraLength_ = fixed_[0] | std::size_t{fixed_[1]} << 8;
            break;
        case Part::kCrc:
            if ((fixed_[0] | std::uint32_t{fixed_[1]} << 8) != (crc_ & 0xFFFF))
                return Status::kCorrupt;
            break;
        default:
            break;
    }
    return Status::kMore;
}

}  // namespace pelmark
