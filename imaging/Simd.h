#pragma once

// BRELVON_USE_X86_SIMD is 1 where the x86 vector paths are built: an x86 target with SSE2 (every
// x86-64 one), unless the build asked for plain code with BRELVON_NO_SIMD (CMake BRELVON_SIMD=OFF).
// The plain paths give the same results, bit for bit, so the same GIF bytes.
#if (defined(__SSE2__) || defined(__x86_64__)) && !defined(BRELVON_NO_SIMD)
#define BRELVON_USE_X86_SIMD 1
#else
#define BRELVON_USE_X86_SIMD 0
#endif
