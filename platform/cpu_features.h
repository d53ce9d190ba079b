// What the processor offers beyond the baseline the program is built for. The build targets
// plain x86-64; kernels for a wider instruction set are compiled with PELMARK_TARGET_AVX2 and
// chosen at run time by HasAvx2().
#pragma once

#if defined(__x86_64__)
/// Marks a function whose body may use AVX2 instructions; call it only when HasAvx2().
#define PELMARK_TARGET_AVX2 __attribute__((target("avx2")))

namespace pelmark {

/// True when the processor runs AVX2 instructions (asked once).
inline bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

}  // namespace pelmark
#endif
