// The lane fill with AVX-512 (F, BW and DQ), one pair per 64-bit element.
// Compiled for AVX-512 whatever the build's flags, and only ever called after
// lanesAvx512Available() has seen the instructions on the running machine.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "model.h"

// Not on Windows, where GCC may spill 32-byte registers to a stack that is
// only 16-byte aligned.
#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512dq"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq")
#endif

// Inside the target region, so that the fill is compiled for AVX-512; what it
// includes is included above, for the baseline.
#include "lanes.h"

namespace hmm {
namespace {

static_assert(kLanes == 8, "one __m512d holds the lanes");

struct Avx512Ops {
    using V = __m512d;
    // Masks: bit k for lane k.
    using Mask = __mmask8;

    static V splat(double value) { return _mm512_set1_pd(value); }
    static V load(const double* p) { return _mm512_loadu_pd(p); }
    static void store(double* p, V v) { _mm512_storeu_pd(p, v); }
    static V add(V a, V b) { return _mm512_add_pd(a, b); }
    // vmaxpd returns its first operand only where it is greater: the strict
    // select, a tie going to b.
    static V max(V a, V b) { return _mm512_max_pd(a, b); }
    static Mask greater(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static Mask atLeast(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
    static V select(Mask lanes, V a, V b) { return _mm512_mask_blend_pd(lanes, b, a); }
    static unsigned bits(Mask m) { return static_cast<unsigned>(m); }
    // Planes 0 to 3 of a pointer word, put together in the mask registers.
    static std::uint32_t pack4(Mask a, Mask b, Mask c, Mask d) {
        return _cvtmask32_u32(_mm512_kunpackw(_mm512_kunpackb(d, c), _mm512_kunpackb(b, a)));
    }
    // Lane k reads row[k][j]: one gather, by the offsets of the rows from
    // the first, which keeps the eight pointers out of the registers.
    struct Rows {
        const double* base;
        __m512i offset;
    };
    static Rows rowsOf(const double* const* row) {
        long long at[kLanes];
        for (std::size_t k = 0; k < kLanes; ++k) at[k] = row[k] - row[0];
        return {row[0], _mm512_loadu_si512(at)};
    }
    static V loadLanes(const Rows& rows, std::size_t j) {
        const __m512i at = _mm512_add_epi64(rows.offset, _mm512_set1_epi64(static_cast<long long>(j)));
        return _mm512_i64gather_pd(at, rows.base, 8);
    }
    // eM of pairs of A, C, G and T as a table of 16, c1 * 4 + c2, in two
    // registers; a lane's entry is picked by its codes in one permute.
    static constexpr bool kLookup = true;
    struct Table {
        V low, high;
    };
    using Codes = __m512i;
    static Table tableOf(const double* eM) {
        double t[16];
        for (int c1 = 0; c1 < 4; ++c1)
            for (int c2 = 0; c2 < 4; ++c2) t[c1 * 4 + c2] = eM[c1 * kCodes + c2];
        return {_mm512_loadu_pd(t), _mm512_loadu_pd(t + 8)};
    }
    static __m512i widen(const std::uint8_t* codes) {
        return _mm512_cvtepu8_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes)));
    }
    static Codes rowCodes(const std::uint8_t* code1) { return _mm512_slli_epi64(widen(code1), 2); }
    static V lookup(const Table& t, const Codes& row, const std::uint8_t* code2) {
        return _mm512_permutex2var_pd(t.low, _mm512_add_epi64(row, widen(code2)), t.high);
    }
    static double lane(V v, std::size_t k) {
        double x[kLanes];
        _mm512_storeu_pd(x, v);
        return x[k];
    }
};

}  // namespace

void fillLanesAvx512(LaneJob& job) { fillLanesOf<Avx512Ops>(job); }

}  // namespace hmm

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace hmm {
bool lanesAvx512Available() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq");
}
}  // namespace hmm

#else

#include "lanes.h"

namespace hmm {
void fillLanesAvx512(LaneJob& job) { fillLanesPortable(job); }
bool lanesAvx512Available() { return false; }
}  // namespace hmm

#endif
