// The stripe fill with AVX2, one lane per 64-bit element. Compiled for AVX2
// whatever the build's flags, and only ever called after avx2Available()
// has seen the instructions on the running machine.
#include <cstddef>
#include <cstdint>

#include "fill.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "stripes.h"

namespace varlo {
namespace {

static_assert(kLanes == 8, "two __m256d hold the lanes of a step");

// Lanes 0-3 in lo, 4-7 in hi. The two halves carry separate dependency
// chains, which overlap in the core.
struct Avx2Ops {
    struct V {
        __m256d lo, hi;
    };

    static V splat(double value) { return {_mm256_set1_pd(value), _mm256_set1_pd(value)}; }
    static V load(const double* p) { return {_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4)}; }
    static V add(V a, V b) { return {_mm256_add_pd(a.lo, b.lo), _mm256_add_pd(a.hi, b.hi)}; }
    // vmaxpd returns its first operand only where it is greater, so it is
    // the strict select, with ties and NaNs going to b.
    static V max(V a, V b) { return {_mm256_max_pd(a.lo, b.lo), _mm256_max_pd(a.hi, b.hi)}; }
    // Masks: all ones in the lanes where a test holds.
    static V greater(V a, V b) {
        return {_mm256_cmp_pd(a.lo, b.lo, _CMP_GT_OQ), _mm256_cmp_pd(a.hi, b.hi, _CMP_GT_OQ)};
    }
    static V both(V a, V b) { return {_mm256_and_pd(a.lo, b.lo), _mm256_and_pd(a.hi, b.hi)}; }
    static V either(V a, V b) { return {_mm256_or_pd(a.lo, b.lo), _mm256_or_pd(a.hi, b.hi)}; }
    static V andNot(V a, V b) { return {_mm256_andnot_pd(a.lo, b.lo), _mm256_andnot_pd(a.hi, b.hi)}; }
    // Interleaving the 32-bit halves of x and y gives, in one movemask,
    // x's lane q at bit 2q and y's at bit 2q + 1.
    static PointerWord pack(V x, V y) {
        const int lo = _mm256_movemask_ps(_mm256_blend_ps(_mm256_castpd_ps(x.lo), _mm256_castpd_ps(y.lo), 0xAA));
        const int hi = _mm256_movemask_ps(_mm256_blend_ps(_mm256_castpd_ps(x.hi), _mm256_castpd_ps(y.hi), 0xAA));
        return static_cast<PointerWord>(lo | hi << 16);
    }
    // (x3, y0, y1, y2)
    static __m256d shiftPair(__m256d x, __m256d y) {
        return _mm256_shuffle_pd(_mm256_permute2f128_pd(x, y, 0x21), y, 0x5);
    }
    static V shiftIn(const double* above, V v) {
        return {shiftPair(_mm256_broadcast_sd(above), v.lo), shiftPair(v.lo, v.hi)};
    }
    // Loads and blends beat a gather here.
    static __m256d loadFour(const double* const* row, std::size_t t) {
        __m256d r = _mm256_blend_pd(_mm256_loadu_pd(row[0] - t), _mm256_loadu_pd(row[1] - t), 0x2);
        r = _mm256_blend_pd(r, _mm256_loadu_pd(row[2] - t), 0x4);
        return _mm256_blend_pd(r, _mm256_loadu_pd(row[3] - t), 0x8);
    }
    static V loadLanes(const double* const* row, std::size_t t) {
        return {loadFour(row, t), loadFour(row + 4, t - 4)};
    }
    static __m256d selectFour(unsigned lanes, __m256d a, __m256d b) {
        const __m256i bit = _mm256_set_epi64x(8, 4, 2, 1);
        const __m256i on = _mm256_and_si256(_mm256_set1_epi64x(lanes), bit);
        return _mm256_blendv_pd(b, a, _mm256_castsi256_pd(_mm256_cmpeq_epi64(on, bit)));
    }
    static V select(unsigned lanes, V a, V b) {
        return {selectFour(lanes & 15, a.lo, b.lo), selectFour(lanes >> 4, a.hi, b.hi)};
    }
    static void storeLast(double* p, V v) { _mm_storeh_pd(p, _mm256_extractf128_pd(v.hi, 1)); }
    static double lane(V v, std::size_t k) {
        alignas(32) double x[kLanes];
        _mm256_store_pd(x, v.lo);
        _mm256_store_pd(x + 4, v.hi);
        return x[k];
    }
};

}  // namespace

void fillAvx2(const FillJob& job) { fillStripes<Avx2Ops>(job); }

}  // namespace varlo

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace varlo {
bool avx2Available() { return __builtin_cpu_supports("avx2"); }
}  // namespace varlo

#else

namespace varlo {
void fillAvx2(const FillJob& job) { fillPortable(job); }
bool avx2Available() { return false; }
}  // namespace varlo

#endif
