// The lane fill with AVX2, one pair per 64-bit element, two vectors a step. Compiled for AVX2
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

static_assert(kLanes == 8, "two __m256d hold the lanes");

// Every operation on the two halves, lanes 0-3 and 4-7.
struct Avx2Ops : ProfileLanes<Avx2Ops> {
    struct V {
        __m256d lo, hi;
    };
    // Masks: all ones in the lanes where a test holds.
    using Mask = V;

    static V splat(double value) { return {_mm256_set1_pd(value), _mm256_set1_pd(value)}; }
    static V load(const double* p) { return {_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4)}; }
    static void store(double* p, const V& v) {
        _mm256_storeu_pd(p, v.lo);
        _mm256_storeu_pd(p + 4, v.hi);
    }
    static V add(const V& a, const V& b) {
        return {_mm256_add_pd(a.lo, b.lo), _mm256_add_pd(a.hi, b.hi)};
    }
    // vmaxpd returns its first operand only where it is greater: the strict
    // select, a tie going to b.
    static V max(const V& a, const V& b) {
        return {_mm256_max_pd(a.lo, b.lo), _mm256_max_pd(a.hi, b.hi)};
    }
    static Mask greater(const V& a, const V& b) {
        return {_mm256_cmp_pd(a.lo, b.lo, _CMP_GT_OQ), _mm256_cmp_pd(a.hi, b.hi, _CMP_GT_OQ)};
    }
    static Mask atLeast(const V& a, const V& b) {
        return {_mm256_cmp_pd(a.lo, b.lo, _CMP_GE_OQ), _mm256_cmp_pd(a.hi, b.hi, _CMP_GE_OQ)};
    }
    static V select(const Mask& lanes, const V& a, const V& b) {
        return {_mm256_blendv_pd(b.lo, a.lo, lanes.lo), _mm256_blendv_pd(b.hi, a.hi, lanes.hi)};
    }
    static unsigned bits(const Mask& m) {
        return static_cast<unsigned>(_mm256_movemask_pd(m.lo) | _mm256_movemask_pd(m.hi) << 4);
    }
    // Lane k: row[k][j]. Broadcasts and blends beat a gather here.
    static __m256d four(const double* const* row, std::size_t j) {
        __m256d r = _mm256_blend_pd(_mm256_broadcast_sd(row[0] + j), _mm256_broadcast_sd(row[1] + j), 0x2);
        r = _mm256_blend_pd(r, _mm256_broadcast_sd(row[2] + j), 0x4);
        return _mm256_blend_pd(r, _mm256_broadcast_sd(row[3] + j), 0x8);
    }
    // Where lane k reads row[k][j].
    // Lane k: rows.row[k][j].
    static V loadLanes(const Rows& rows, std::size_t j) {
        return {four(rows.row, j), four(rows.row + 4, j)};
    }
    static double lane(const V& v, std::size_t k) {
        double x[kLanes];
        store(x, v);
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
