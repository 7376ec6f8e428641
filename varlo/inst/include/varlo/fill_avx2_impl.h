// The stripe fill with AVX2: the eight lanes of a step in two registers of
// four 64-bit elements. Compiled for AVX2 whatever the build's flags, and
// only ever called after avx2Available() has seen the instructions on the
// running machine.
#include <cstddef>
#include <cstdint>

#include "fill.h"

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

#include "stripes.h"

namespace varlo {
namespace {

static_assert(kLanes == 8, "two __m256d hold the lanes of a step");

struct Avx2Ops {
    // Lanes 0-3 in lo, 4-7 in hi.
    struct V {
        __m256d lo, hi;
    };

    static V splat(double value) { return V{_mm256_set1_pd(value), _mm256_set1_pd(value)}; }
    static V load(const double* p) { return V{_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4)}; }
    static V add(V a, V b) { return V{_mm256_add_pd(a.lo, b.lo), _mm256_add_pd(a.hi, b.hi)}; }
    // vmaxpd returns its first operand only where it is greater, so it is
    // the strict select, with ties and NaNs going to b.
    static V max(V a, V b) { return V{_mm256_max_pd(a.lo, b.lo), _mm256_max_pd(a.hi, b.hi)}; }
    // Masks: all ones in the lanes where a test holds.
    static V greater(V a, V b) {
        return V{_mm256_cmp_pd(a.lo, b.lo, _CMP_GT_OQ), _mm256_cmp_pd(a.hi, b.hi, _CMP_GT_OQ)};
    }
    static V both(V a, V b) { return V{_mm256_and_pd(a.lo, b.lo), _mm256_and_pd(a.hi, b.hi)}; }
    static V either(V a, V b) { return V{_mm256_or_pd(a.lo, b.lo), _mm256_or_pd(a.hi, b.hi)}; }
    static V andNot(V a, V b) {
        return V{_mm256_andnot_pd(a.lo, b.lo), _mm256_andnot_pd(a.hi, b.hi)};
    }
    // Interleaving the 32-bit halves of x and y gives, in one movemask,
    // x's lane q at bit 2q and y's at bit 2q + 1, for each group of four.
    static PointerWord pack(V x, V y) {
        auto four = [](__m256d a, __m256d b) {
            return static_cast<PointerWord>(_mm256_movemask_ps(
                _mm256_blend_ps(_mm256_castpd_ps(a), _mm256_castpd_ps(b), 0xAA)));
        };
        return four(x.lo, y.lo) | four(x.hi, y.hi) << 16;
    }
    // Lane 0 from *above, lane k from lane k - 1 of v.
    static V shiftIn(const double* above, V v) {
        const __m256d high = _mm256_permute2f128_pd(_mm256_broadcast_sd(above), v.lo, 0x21);
        const __m256d middle = _mm256_permute2f128_pd(v.lo, v.hi, 0x21);
        return V{_mm256_shuffle_pd(high, v.lo, 0x5), _mm256_shuffle_pd(middle, v.hi, 0x5)};
    }
    // Lane k: row[k][-t]. Broadcasts and blends beat a gather here.
    static __m256d loadFour(const double* const* row, std::size_t t) {
        __m256d r =
            _mm256_blend_pd(_mm256_broadcast_sd(row[0] - t), _mm256_broadcast_sd(row[1] - t), 0x2);
        r = _mm256_blend_pd(r, _mm256_broadcast_sd(row[2] - t), 0x4);
        return _mm256_blend_pd(r, _mm256_broadcast_sd(row[3] - t), 0x8);
    }
    static V loadLanes(const double* const* row, std::size_t t) {
        return V{loadFour(row, t), loadFour(row + 4, t)};
    }
    // Lane k from a where bit k of lanes is set, else from b.
    static __m256d selectFour(unsigned lanes, __m256d a, __m256d b) {
        const __m256i bit = _mm256_set_epi64x(8, 4, 2, 1);
        const __m256i on = _mm256_and_si256(_mm256_set1_epi64x(lanes), bit);
        return _mm256_blendv_pd(b, a, _mm256_castsi256_pd(_mm256_cmpeq_epi64(on, bit)));
    }
    static V select(unsigned lanes, V a, V b) {
        return V{selectFour(lanes & 0xF, a.lo, b.lo), selectFour(lanes >> 4, a.hi, b.hi)};
    }
    // Lane 7 at p; lanes 4-6 below it.
    static void storeLast(double* p, V v) { _mm256_storeu_pd(p - 3, v.hi); }
    static double lane(V v, std::size_t k) {
        double x[kLanes];
        _mm256_storeu_pd(x, v.lo);
        _mm256_storeu_pd(x + 4, v.hi);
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
