// Counting in the byte lanes of an AVX2 register, shared by the kernels that count line
// feeds as they scan.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstdint>

#include "platform/cpu_features.h"

namespace pelmark {

/// The sum of 32 byte lanes, each a count of at most 255.
PELMARK_TARGET_AVX2 inline std::uint64_t SumByteLanes(__m256i lanes) {
    const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
    return static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0)) +
           static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 1)) +
           static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 2)) +
           static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 3));
}

}  // namespace pelmark
#endif
