// The shell of an instruction-set variant. VARLO_SIMD_X86 says whether this
// build can compile the variants at all (x86-64 with GCC or Clang, not on
// Windows, where GCC may spill 32-byte registers to a stack that is only
// 16-byte aligned); where it cannot, a variant's entry point runs the
// portable one, which the dispatch picks anyway. Between BEGIN and END of a
// region, every function is compiled for that instruction set whatever the
// build's flags, so a variant file includes the standard headers first, for
// the baseline, then the lane type and its kernel inside the region.
//
// The AVX-512 region is the one set that dispatch.h tests for. AVX-512
// brings fused multiply-adds, which GCC would contract a product and its
// sum into: contraction is off there, so that every product is rounded
// before its sum, as elsewhere. GCC 12 also warns that the undefined
// vectors its AVX-512 intrinsics start from are, or may be, used
// uninitialized (which of the two depends on what it inlines); those
// warnings are silenced there and nowhere else.
#ifndef VARLO_SIMD_TARGET_H
#define VARLO_SIMD_TARGET_H

#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define VARLO_SIMD_X86 1
#include <immintrin.h>
#else
#define VARLO_SIMD_X86 0
#endif

// Every operation of a lane type is inlined, however large the kernel.
#define VARLO_SIMD_INLINE __attribute__((always_inline))

#define VARLO_SIMD_PRAGMA(text) _Pragma(#text)

// Inside a lane type's V: add, sub and mul as operators, so that a kernel's
// recurrences read as they are written.
#define VARLO_SIMD_OPERATORS(Lanes)                                      \
    VARLO_SIMD_INLINE friend V operator+(const V& a, const V& b) {       \
        return Lanes::add(a, b);                                         \
    }                                                                    \
    VARLO_SIMD_INLINE friend V operator-(const V& a, const V& b) {       \
        return Lanes::sub(a, b);                                         \
    }                                                                    \
    VARLO_SIMD_INLINE friend V operator*(const V& a, const V& b) {       \
        return Lanes::mul(a, b);                                         \
    }                                                                    \
    VARLO_SIMD_INLINE friend V& operator+=(V& a, const V& b) { return a = Lanes::add(a, b); }

#if defined(__clang__)
#define VARLO_SIMD_BEGIN(isa) \
    VARLO_SIMD_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define VARLO_SIMD_END VARLO_SIMD_PRAGMA(clang attribute pop)
#define VARLO_SIMD_AVX512_BEGIN \
    VARLO_SIMD_BEGIN("avx512f,avx512bw,avx512dq,bmi2") VARLO_SIMD_PRAGMA(clang fp contract(off))
#define VARLO_SIMD_AVX512_END VARLO_SIMD_END
#else
#define VARLO_SIMD_BEGIN(isa) VARLO_SIMD_PRAGMA(GCC push_options) VARLO_SIMD_PRAGMA(GCC target(isa))
#define VARLO_SIMD_END VARLO_SIMD_PRAGMA(GCC pop_options)
#define VARLO_SIMD_AVX512_BEGIN                        \
    VARLO_SIMD_BEGIN("avx512f,avx512bw,avx512dq,bmi2") \
    VARLO_SIMD_PRAGMA(GCC optimize("fp-contract=off")) \
    VARLO_SIMD_PRAGMA(GCC diagnostic push)             \
    VARLO_SIMD_PRAGMA(GCC diagnostic ignored "-Wmaybe-uninitialized") \
    VARLO_SIMD_PRAGMA(GCC diagnostic ignored "-Wuninitialized")
#define VARLO_SIMD_AVX512_END VARLO_SIMD_PRAGMA(GCC diagnostic pop) VARLO_SIMD_END
#endif

#define VARLO_SIMD_AVX2_BEGIN VARLO_SIMD_BEGIN("avx2")
#define VARLO_SIMD_AVX2_END VARLO_SIMD_END

// Around a kernel on PortableLanes<N, false> (portable.h), whose products
// and sums are left to the compiler: GCC would contract them into fused
// multiply-adds where the baseline has them (not on x86-64, but on ARM).
#if defined(__clang__)
#define VARLO_SIMD_UNCONTRACTED_BEGIN VARLO_SIMD_PRAGMA(clang fp contract(off))
#define VARLO_SIMD_UNCONTRACTED_END
#else
#define VARLO_SIMD_UNCONTRACTED_BEGIN \
    VARLO_SIMD_PRAGMA(GCC push_options) VARLO_SIMD_PRAGMA(GCC optimize("fp-contract=off"))
#define VARLO_SIMD_UNCONTRACTED_END VARLO_SIMD_PRAGMA(GCC pop_options)
#endif

#endif
