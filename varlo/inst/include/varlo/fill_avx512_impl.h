// The stripe fill with AVX-512: the eight lanes of a step in one register.
// Compiled for AVX-512 whatever the build's flags, and only ever called
// after avx512Available() has seen the instructions on the running machine.
#include <cstddef>
#include <cstdint>

#include "fill.h"

#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,bmi2")
#endif

#include "stripes.h"

namespace varlo {
namespace {

static_assert(kLanes == 8, "one __m512d holds the lanes of a step");

struct Avx512Ops {
    using V = __m512d;

    static V splat(double value) { return _mm512_set1_pd(value); }
    static V load(const double* p) { return _mm512_loadu_pd(p); }
    static V add(V a, V b) { return _mm512_add_pd(a, b); }
    // vmaxpd returns its first operand only where it is greater, so it is
    // the strict select, with ties and NaNs going to b.
    static V max(V a, V b) { return _mm512_max_pd(a, b); }
    // Masks: bit k for lane k.
    static unsigned greater(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static unsigned both(unsigned a, unsigned b) { return a & b; }
    static unsigned either(unsigned a, unsigned b) { return a | b; }
    static unsigned andNot(unsigned a, unsigned b) { return ~a & b; }
    // Lanes 0-3 of x to the even bits from 0, lanes 4-7 to those from 16;
    // y to the odd bits next to them.
    static PointerWord pack(unsigned x, unsigned y) {
        return static_cast<PointerWord>(_pdep_u32(x, 0x00550055u) | _pdep_u32(y, 0x00AA00AAu));
    }
    // Lane 0 from *above, lane k from lane k - 1 of v.
    static V shiftIn(const double* above, V v) {
        return _mm512_castsi512_pd(_mm512_alignr_epi64(
            _mm512_castpd_si512(v), _mm512_castpd_si512(_mm512_set1_pd(*above)), 7));
    }
    // Lane k: row[k][-t]. Broadcasts and blends beat a gather here.
    static V loadLanes(const double* const* row, std::size_t t) {
        auto at = [&](unsigned k) { return _mm512_set1_pd(*(row[k] - t)); };
        const V l01 = _mm512_mask_blend_pd(0x02, at(0), at(1));
        const V l23 = _mm512_mask_blend_pd(0x08, at(2), at(3));
        const V l45 = _mm512_mask_blend_pd(0x20, at(4), at(5));
        const V l67 = _mm512_mask_blend_pd(0x80, at(6), at(7));
        return _mm512_mask_blend_pd(0xF0, _mm512_mask_blend_pd(0x0C, l01, l23),
                                    _mm512_mask_blend_pd(0xC0, l45, l67));
    }
    // Lane k from a where bit k of lanes is set, else from b.
    static V select(unsigned lanes, V a, V b) {
        return _mm512_mask_blend_pd(static_cast<__mmask8>(lanes), b, a);
    }
    // Lane 7 at p; lanes 0-6 below it.
    static void storeLast(double* p, V v) { _mm512_storeu_pd(p - 7, v); }
    static double lane(V v, std::size_t k) {
        double x[kLanes];
        _mm512_storeu_pd(x, v);
        return x[k];
    }
};

}  // namespace

void fillAvx512(const FillJob& job) { fillStripes<Avx512Ops>(job); }

}  // namespace varlo

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace varlo {
bool avx512Available() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("bmi2");
}
}  // namespace varlo

#else

namespace varlo {
void fillAvx512(const FillJob& job) { fillAvx2(job); }
bool avx512Available() { return false; }
}  // namespace varlo

#endif
