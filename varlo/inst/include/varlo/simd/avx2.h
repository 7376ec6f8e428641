// Eight doubles in two AVX2 registers, lanes 0-3 and 4-7: the lane type of
// portable.h, which documents every operation. Include it inside
// VARLO_SIMD_AVX2_BEGIN/END.
#ifndef VARLO_SIMD_AVX2_H
#define VARLO_SIMD_AVX2_H

#include <cstddef>
#include <cstdint>

#include "target.h"

namespace varlo {
namespace simd {
namespace {

// Carries out arithmetic, comparisons, selection and memory access on eight doubles at a time, as
// stateless static functions over a pair of 256-bit registers. Comparisons fill a lane with ones
// or zeros; such a mask then steers select() and the functions built on it, or is packed into an
// integer by bits(). Index holds 64-bit integers, which gather() and lookup() use as positions in
// an array of doubles. Operand order matters throughout, since it decides which NaN or zero comes
// out.
struct Avx2 {
    static constexpr std::size_t kLanes = 8;
    static constexpr bool kFastGather = false, kTableLookup = false;
    struct V {
        __m256d lo, hi;
        VARLO_SIMD_OPERATORS(Avx2)
    };
    using Half = __m256d;
    // All ones in the lanes where a test holds.
    using Mask = V;
    struct Index {
        __m256i lo, hi;
    };
    struct Table {
        double x[16];
    };

    VARLO_SIMD_INLINE static V splat(double value) {
        return {_mm256_set1_pd(value), _mm256_set1_pd(value)};
    }
    // Unaligned, so p needs no 32-byte boundary, but eight doubles must be readable from it.
    VARLO_SIMD_INLINE static V load(const double* p) {
        return {_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4)};
    }
    VARLO_SIMD_INLINE static void store(double* p, const V& v) {
        _mm256_storeu_pd(p, v.lo);
        _mm256_storeu_pd(p + 4, v.hi);
    }
    // Goes through memory because the extract instructions take only a constant lane number; k
    // must be below 8.
    VARLO_SIMD_INLINE static double lane(const V& v, std::size_t k) {
        double x[kLanes];
        store(x, v);
        return x[k];
    }
    VARLO_SIMD_INLINE static void setLane(V& v, std::size_t k, double value) {
        double x[kLanes];
        store(x, v);
        x[k] = value;
        v = load(x);
    }
    // In assembly: GCC takes the intrinsics' + and * as commutative and may
    // swap their operands, and with them the NaN that comes out.
    VARLO_SIMD_INLINE static __m256d inOrder(__m256d a, __m256d b, bool product) {
        // Where both operands are NaN, the instruction returns its first source, so a's NaN wins.
        // The braces hold the AT&T and Intel spellings of one instruction, which list the operands
        // in opposite orders.
        __m256d r;
        if (product)
            __asm__("vmulpd {%2, %1, %0|%0, %1, %2}" : "=x"(r) : "x"(a), "xm"(b));
        else
            __asm__("vaddpd {%2, %1, %0|%0, %1, %2}" : "=x"(r) : "x"(a), "xm"(b));
        return r;
    }
    VARLO_SIMD_INLINE static V add(const V& a, const V& b) {
        return {inOrder(a.lo, b.lo, false), inOrder(a.hi, b.hi, false)};
    }
    VARLO_SIMD_INLINE static V sub(const V& a, const V& b) {
        return {_mm256_sub_pd(a.lo, b.lo), _mm256_sub_pd(a.hi, b.hi)};
    }
    VARLO_SIMD_INLINE static V mul(const V& a, const V& b) {
        return {inOrder(a.lo, b.lo, true), inOrder(a.hi, b.hi, true)};
    }
    // vmaxpd returns its first operand only where it is greater.
    VARLO_SIMD_INLINE static V max(const V& a, const V& b) {
        // So b comes out where either lane is NaN or both are zeros: max(NaN, 1) is 1, but max(1,
        // NaN) is NaN. Swapping the arguments changes results.
        return {_mm256_max_pd(a.lo, b.lo), _mm256_max_pd(a.hi, b.hi)};
    }

    VARLO_SIMD_INLINE static Half low(const V& v) { return v.lo; }
    VARLO_SIMD_INLINE static Half high(const V& v) { return v.hi; }
    VARLO_SIMD_INLINE static Half splatHalf(double value) { return _mm256_set1_pd(value); }
    VARLO_SIMD_INLINE static void storeHalf(double* p, Half h) { _mm256_storeu_pd(p, h); }
    VARLO_SIMD_INLINE static Half addHalf(Half a, Half b) { return inOrder(a, b, false); }
    VARLO_SIMD_INLINE static Half maxHalf(Half a, Half b) { return _mm256_max_pd(a, b); }

    // Ordered comparison: a NaN on either side gives false, so a lane that fails greater(a, b)
    // need not pass atLeast(b, a).
    VARLO_SIMD_INLINE static Mask greater(const V& a, const V& b) {
        return {_mm256_cmp_pd(a.lo, b.lo, _CMP_GT_OQ), _mm256_cmp_pd(a.hi, b.hi, _CMP_GT_OQ)};
    }
    VARLO_SIMD_INLINE static Mask atLeast(const V& a, const V& b) {
        return {_mm256_cmp_pd(a.lo, b.lo, _CMP_GE_OQ), _mm256_cmp_pd(a.hi, b.hi, _CMP_GE_OQ)};
    }
    VARLO_SIMD_INLINE static Mask both(const Mask& a, const Mask& b) {
        return {_mm256_and_pd(a.lo, b.lo), _mm256_and_pd(a.hi, b.hi)};
    }
    VARLO_SIMD_INLINE static Mask either(const Mask& a, const Mask& b) {
        return {_mm256_or_pd(a.lo, b.lo), _mm256_or_pd(a.hi, b.hi)};
    }
    // The first argument is the one negated: a lane holds where b does and a does not.
    VARLO_SIMD_INLINE static Mask andNot(const Mask& a, const Mask& b) {
        return {_mm256_andnot_pd(a.lo, b.lo), _mm256_andnot_pd(a.hi, b.hi)};
    }
    VARLO_SIMD_INLINE static unsigned bits(const Mask& m) {
        // Lane k ends at bit k: with lanes 0 and 5 set, the halves give 1 and 2, and 1 | 2 << 4 is
        // 33.
        return static_cast<unsigned>(_mm256_movemask_pd(m.lo) | _mm256_movemask_pd(m.hi) << 4);
    }
    VARLO_SIMD_INLINE static V select(const Mask& m, const V& a, const V& b) {
        // The blend takes its second operand where the mask's sign bit is set, hence b before a.
        return {_mm256_blendv_pd(b.lo, a.lo, m.lo), _mm256_blendv_pd(b.hi, a.hi, m.hi)};
    }
    VARLO_SIMD_INLINE static V selectLanes(unsigned lanes, const V& a, const V& b) {
        // The arguments run from the highest lane down, so lane 0 tests bit 1 and lane 3 tests bit
        // 8. With lanes = 0x21 the halves get 1 and 2, which picks lanes 0 and 5 from a.
        const __m256i bit = _mm256_set_epi64x(8, 4, 2, 1);
        auto four = [&](unsigned l) {
            const __m256i on = _mm256_and_si256(_mm256_set1_epi64x(l), bit);
            return _mm256_castsi256_pd(_mm256_cmpeq_epi64(on, bit));
        };
        return select(Mask{four(lanes & 0xF), four(lanes >> 4)}, a, b);
    }
    VARLO_SIMD_INLINE static V zeroUnless(const Mask& m, const V& v) { return both(m, v); }
    // Lanes that are off keep acc bit for bit; adding a zero there instead would turn -0.0 into
    // +0.0.
    VARLO_SIMD_INLINE static V addWhere(const Mask& m, const V& acc, const V& v) {
        return select(m, add(acc, v), acc);
    }
    // The masked load does not touch memory in lanes that are off, so p + k need be readable only
    // where lane k is on. It leaves zeros in the others, which select() replaces with v.
    VARLO_SIMD_INLINE static V loadWhere(const Mask& m, const V& v, const double* p) {
        const __m256i lo = _mm256_castpd_si256(m.lo), hi = _mm256_castpd_si256(m.hi);
        return select(m, V{_mm256_maskload_pd(p, lo), _mm256_maskload_pd(p + 4, hi)}, v);
    }
    VARLO_SIMD_INLINE static V andBits(const V& v, const std::uint64_t* mask) {
        return both(v, load(reinterpret_cast<const double*>(mask)));
    }

    // One movemask of x's and y's 32-bit halves interleaved gives x's lane q
    // at bit 2q and y's at bit 2q + 1, for each group of four.
    VARLO_SIMD_INLINE static std::uint32_t interleave(const Mask& x, const Mask& y) {
        auto four = [](__m256d a, __m256d b) {
            return static_cast<std::uint32_t>(_mm256_movemask_ps(
                _mm256_blend_ps(_mm256_castpd_ps(a), _mm256_castpd_ps(b), 0xAA)));
        };
        return four(x.lo, y.lo) | four(x.hi, y.hi) << 16;
    }
    VARLO_SIMD_INLINE static std::uint32_t planes(const Mask& a, const Mask& b, const Mask& c,
                                                  const Mask& d) {
        // Each mask takes one byte, a the lowest: lane 2 of c is bit 18.
        return bits(a) | bits(b) << kLanes | bits(c) << 2 * kLanes | bits(d) << 3 * kLanes;
    }

    VARLO_SIMD_INLINE static V shiftIn(double first, const V& v) {
        // Selector 0x21 joins the upper half of the first operand to the lower half of the second:
        // high is {first, first, v0, v1} and middle {v2, v3, v4, v5}. The shuffles then give
        // {first, v0, v1, v2} and {v3, v4, v5, v6}; v7 drops out.
        const __m256d high = _mm256_permute2f128_pd(_mm256_set1_pd(first), v.lo, 0x21);
        const __m256d middle = _mm256_permute2f128_pd(v.lo, v.hi, 0x21);
        return {_mm256_shuffle_pd(high, v.lo, 0x5), _mm256_shuffle_pd(middle, v.hi, 0x5)};
    }
    VARLO_SIMD_INLINE static void storeLast(double* p, const V& v) {
        // Lane 7 lands at p itself and lanes 4 to 6 in the three doubles before it, which are
        // overwritten too.
        _mm256_storeu_pd(p - 3, v.hi);
    }
    // Broadcasts and blends beat a gather.
    VARLO_SIMD_INLINE static V collect(const double* const* row, std::ptrdiff_t at) {
        auto four = [&](const double* const* r) {
            // Lane k of the result is row[k][at]. Each blend constant has a single bit set,
            // replacing just that lane, and each broadcast reads one double.
            __m256d x = _mm256_blend_pd(_mm256_broadcast_sd(r[0] + at),
                                        _mm256_broadcast_sd(r[1] + at), 0x2);
            x = _mm256_blend_pd(x, _mm256_broadcast_sd(r[2] + at), 0x4);
            return _mm256_blend_pd(x, _mm256_broadcast_sd(r[3] + at), 0x8);
        };
        return {four(row), four(row + 4)};
    }
    VARLO_SIMD_INLINE static V gather(const double* base, const Index& i) {
        // The scale of 8 turns indexes into byte offsets; they are signed and not checked against
        // any bound.
        return {_mm256_i64gather_pd(base, i.lo, 8), _mm256_i64gather_pd(base, i.hi, 8)};
    }

    VARLO_SIMD_INLINE static Index loadIndex(const long long* p) {
        return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4))};
    }
    VARLO_SIMD_INLINE static Index splatIndex(long long value) {
        return {_mm256_set1_epi64x(value), _mm256_set1_epi64x(value)};
    }
    VARLO_SIMD_INLINE static Index widen(const std::uint8_t* p) {
        std::int32_t lo, hi;
        // Copies exactly eight bytes in all, at any alignment. The widening is unsigned, so a byte
        // of 255 stays 255 although it passes through a signed integer.
        __builtin_memcpy(&lo, p, 4);
        __builtin_memcpy(&hi, p + 4, 4);
        return {_mm256_cvtepu8_epi64(_mm_cvtsi32_si128(lo)),
                _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(hi))};
    }
    VARLO_SIMD_INLINE static Index addIndex(const Index& a, const Index& b) {
        return {_mm256_add_epi64(a.lo, b.lo), _mm256_add_epi64(a.hi, b.hi)};
    }
    VARLO_SIMD_INLINE static Index shiftIndex(const Index& a, unsigned by) {
        return {_mm256_slli_epi64(a.lo, static_cast<int>(by)),
                _mm256_slli_epi64(a.hi, static_cast<int>(by))};
    }
    VARLO_SIMD_INLINE static Mask equal(const Index& a, const Index& b) {
        return {_mm256_castsi256_pd(_mm256_cmpeq_epi64(a.lo, b.lo)),
                _mm256_castsi256_pd(_mm256_cmpeq_epi64(a.hi, b.hi))};
    }
    VARLO_SIMD_INLINE static Mask less(const Index& a, const Index& b) {
        // AVX2 has only a signed greater-than for 64-bit integers, so the operands are swapped; -1
        // is less than 0.
        return {_mm256_castsi256_pd(_mm256_cmpgt_epi64(b.lo, a.lo)),
                _mm256_castsi256_pd(_mm256_cmpgt_epi64(b.hi, a.hi))};
    }
    VARLO_SIMD_INLINE static Table table(const double* t) {
        Table r;
        __builtin_memcpy(r.x, t, sizeof r.x);
        return r;
    }
    // Indexes must be 0 to 15, the extent of the table's own copy of the values.
    VARLO_SIMD_INLINE static V lookup(const Table& t, const Index& i) { return gather(t.x, i); }
};

}  // namespace
}  // namespace simd
}  // namespace varlo

#endif
