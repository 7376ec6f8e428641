// The lane fill with AVX2, one pair per 64-bit element. Compiled for AVX2
// whatever the build's flags, and only ever called after lanesAvx2Available()
// has seen the instructions on the running machine.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "model.h"

// Not on Windows, where GCC may spill 32-byte registers to a stack that is
// only 16-byte aligned.
#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// Inside the target region, so that the fill is compiled for AVX2; what it
// includes is included above, for the baseline.
#include "lanes.h"

namespace hmm {
namespace {

static_assert(kLanes == 4, "one __m256d holds the lanes");

struct Avx2Ops {
    using V = __m256d;
    // Masks: all ones in the lanes where a test holds.
    using Mask = __m256d;

    static V splat(double value) { return _mm256_set1_pd(value); }
    static V load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    // vmaxpd returns its first operand only where it is greater: the strict
    // select, a tie going to b.
    static V max(V a, V b) { return _mm256_max_pd(a, b); }
    static Mask greater(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static Mask atLeast(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    static V select(Mask lanes, V a, V b) { return _mm256_blendv_pd(b, a, lanes); }
    static unsigned bits(Mask m) { return static_cast<unsigned>(_mm256_movemask_pd(m)); }
    // Lane k: row[k][j]. Broadcasts and blends beat a gather here.
    static V loadLanes(const double* const* row, std::size_t j) {
        V r = _mm256_blend_pd(_mm256_broadcast_sd(row[0] + j), _mm256_broadcast_sd(row[1] + j), 0x2);
        r = _mm256_blend_pd(r, _mm256_broadcast_sd(row[2] + j), 0x4);
        return _mm256_blend_pd(r, _mm256_broadcast_sd(row[3] + j), 0x8);
    }
    static double lane(V v, std::size_t k) {
        double x[kLanes];
        _mm256_storeu_pd(x, v);
        return x[k];
    }
};

}  // namespace

void fillLanesAvx2(LaneJob& job) { fillLanesOf<Avx2Ops>(job); }

}  // namespace hmm

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace hmm {
bool lanesAvx2Available() { return __builtin_cpu_supports("avx2"); }
}  // namespace hmm

#else

#include "lanes.h"

namespace hmm {
void fillLanesAvx2(LaneJob& job) { fillLanesPortable(job); }
bool lanesAvx2Available() { return false; }
}  // namespace hmm

#endif
