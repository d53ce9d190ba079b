// The system's millisecond tick: monotonic, 32 bits, wrapping about every 49.7 days.
#pragma once

#include <cstdint>

namespace pelmark {

std::uint32_t TickCount();

/// Milliseconds from `start` to `now`, correct across one wrap of the tick.
constexpr std::uint32_t TicksBetween(std::uint32_t start, std::uint32_t now) {
    return now - start;  // unsigned arithmetic is modulo 2^32
}

}  // namespace pelmark
