// The two halves of the strict UTF-8 check behind FindInvalidUtf8 (utf.h), declared apart
// so that the tests can run each on its own: a vector pass that vouches for a valid
// prefix, and the sequence-by-sequence check that finds the exact offset after it.
#pragma once

#include <cstddef>
#include <string_view>

namespace pelmark {

/// Length of a prefix of `bytes` that holds only whole, well-formed characters, as far as
/// a 64-byte-at-a-time AVX2 check can vouch for: all of `bytes` when valid, else it stops at
/// the start of the character begun last before the 64-byte block where it met the first
/// fault. 0 when the processor lacks AVX2 or `bytes` is short.
std::size_t VectorValidUtf8Prefix(std::string_view bytes);

/// FindInvalidUtf8 from `start`, which must follow whole, well-formed characters: the SSE2
/// ASCII runs and the check of each longer sequence, with no vector prefix.
std::size_t FindInvalidUtf8After(std::string_view bytes, std::size_t start);

}  // namespace pelmark
