// Eight doubles in one AVX-512 register: the lane type of portable.h, which
// documents every operation. Include it inside VARLO_SIMD_AVX512_BEGIN/END.
#ifndef VARLO_SIMD_AVX512_H
#define VARLO_SIMD_AVX512_H

#include <cstddef>
#include <cstdint>

#include "target.h"

namespace varlo {
namespace simd {
namespace {

// Carries out the lane operations in AVX-512 instructions, without any state: every function is
// static and works on values held in registers. Doubles enter through the loads, splat, collect,
// gather or lookup and travel as V. Comparisons turn them into masks of one bit per lane, which
// select, addWhere and the like take to choose lanes. Operand order matters throughout, since it
// decides which NaN or which side of a tie comes out, and the results must match the portable type
// bit for bit.
struct Avx512 {
    static constexpr std::size_t kLanes = 8;
    static constexpr bool kFastGather = true, kTableLookup = true;
    // A struct, for its operators.
    struct V {
        __m512d z;
        VARLO_SIMD_OPERATORS(Avx512)
    };
    using Half = __m256d;
    using Mask = __mmask8;
    using Index = __m512i;
    // Entries 0 to 7 are in low, 8 to 15 in high.
    struct Table {
        __m512d low, high;
    };

    VARLO_SIMD_INLINE static V splat(double value) { return {_mm512_set1_pd(value)}; }
    VARLO_SIMD_INLINE static V load(const double* p) { return {_mm512_loadu_pd(p)}; }
    VARLO_SIMD_INLINE static void store(double* p, V v) { _mm512_storeu_pd(p, v.z); }
    VARLO_SIMD_INLINE static double lane(V v, std::size_t k) {
        // The lane number may be known only at run time, so the lane is read back through memory;
        // k must be below 8.
        double x[kLanes];
        _mm512_storeu_pd(x, v.z);
        return x[k];
    }
    VARLO_SIMD_INLINE static void setLane(V& v, std::size_t k, double value) {
        // For k = 3 the mask is 0x08: lane 3 takes the broadcast value and the other seven keep
        // theirs.
        v.z = _mm512_mask_blend_pd(static_cast<__mmask8>(1u << k), v.z, _mm512_set1_pd(value));
    }
    // In assembly: GCC takes the intrinsics' + and * as commutative and may
    // swap their operands, and with them the NaN that comes out.
    VARLO_SIMD_INLINE static V add(V a, V b) {
        V r;
        // The braces hold the AT&T and the Intel operand order; in both, a is the first source, so
        // its NaN wins when b is NaN too.
        __asm__("vaddpd {%2, %1, %0|%0, %1, %2}" : "=v"(r.z) : "v"(a.z), "vm"(b.z));
        return r;
    }
    VARLO_SIMD_INLINE static V sub(V a, V b) { return {_mm512_sub_pd(a.z, b.z)}; }
    VARLO_SIMD_INLINE static V mul(V a, V b) {
        V r;
        __asm__("vmulpd {%2, %1, %0|%0, %1, %2}" : "=v"(r.z) : "v"(a.z), "vm"(b.z));
        return r;
    }
    // vmaxpd returns its first operand only where it is greater.
    VARLO_SIMD_INLINE static V max(V a, V b) { return {_mm512_max_pd(a.z, b.z)}; }

    VARLO_SIMD_INLINE static Half low(V v) { return _mm512_castpd512_pd256(v.z); }
    VARLO_SIMD_INLINE static Half high(V v) { return _mm512_extractf64x4_pd(v.z, 1); }
    VARLO_SIMD_INLINE static Half splatHalf(double value) { return _mm256_set1_pd(value); }
    VARLO_SIMD_INLINE static void storeHalf(double* p, Half h) { _mm256_storeu_pd(p, h); }
    // With "x", not "v": a register above 15 would need AVX-512 VL.
    VARLO_SIMD_INLINE static Half addHalf(Half a, Half b) {
        Half r;
        __asm__("vaddpd {%2, %1, %0|%0, %1, %2}" : "=x"(r) : "x"(a), "xm"(b));
        return r;
    }
    VARLO_SIMD_INLINE static Half maxHalf(Half a, Half b) { return _mm256_max_pd(a, b); }

    VARLO_SIMD_INLINE static Mask greater(V a, V b) {
        // The ordered predicate is false where either operand is NaN, as > is in C++, so a clear
        // bit does not imply a <= b.
        return _mm512_cmp_pd_mask(a.z, b.z, _CMP_GT_OQ);
    }
    VARLO_SIMD_INLINE static Mask atLeast(V a, V b) {
        return _mm512_cmp_pd_mask(a.z, b.z, _CMP_GE_OQ);
    }
    VARLO_SIMD_INLINE static Mask both(Mask a, Mask b) { return a & b; }
    VARLO_SIMD_INLINE static Mask either(Mask a, Mask b) { return a | b; }
    // ~a is widened to int, and the cast drops the upper bits: a = 0x0F and b = 0x3C give 0x30.
    VARLO_SIMD_INLINE static Mask andNot(Mask a, Mask b) { return static_cast<Mask>(~a & b); }
    VARLO_SIMD_INLINE static unsigned bits(Mask m) { return m; }
    VARLO_SIMD_INLINE static V select(Mask m, V a, V b) {
        // The blend takes its last operand where a bit is set, hence b before a.
        return {_mm512_mask_blend_pd(m, b.z, a.z)};
    }
    VARLO_SIMD_INLINE static V selectLanes(unsigned lanes, V a, V b) {
        return {_mm512_mask_blend_pd(static_cast<__mmask8>(lanes), b.z, a.z)};
    }
    VARLO_SIMD_INLINE static V zeroUnless(Mask m, V v) { return {_mm512_maskz_mov_pd(m, v.z)}; }
    // One masked add, in assembly as add() is.
    VARLO_SIMD_INLINE static V addWhere(Mask m, V acc, V v) {
        // acc is both destination and first source, so lanes with a clear bit keep it untouched.
        // "Yk" rules out k0, which as a write mask would mean no masking.
        __asm__("vaddpd {%2, %1, %0%{%3%}|%0%{%3%}, %1, %2}"
                : "+v"(acc.z)
                : "v"(acc.z), "vm"(v.z), "Yk"(m));
        return acc;
    }
    VARLO_SIMD_INLINE static V loadWhere(Mask m, V v, const double* p) {
        // Lanes with a clear bit are not read and cannot fault, so p may run past readable memory
        // there.
        return {_mm512_mask_loadu_pd(v.z, m, p)};
    }
    VARLO_SIMD_INLINE static V andBits(V v, const std::uint64_t* mask) {
        return {_mm512_castsi512_pd(
            _mm512_and_si512(_mm512_castpd_si512(v.z), _mm512_loadu_si512(mask)))};
    }

    VARLO_SIMD_INLINE static std::uint32_t interleave(Mask x, Mask y) {
        // Each pdep deals the mask's bits, lowest first, to the set positions of its constant. x =
        // 0x11 (lanes 0 and 4) gives 0x00010001, y = 0x80 (lane 7) gives 0x00800000.
        return _pdep_u32(x, 0x00550055u) | _pdep_u32(y, 0x00AA00AAu);
    }
    VARLO_SIMD_INLINE static std::uint32_t planes(Mask a, Mask b, Mask c, Mask d) {
        // Each unpack puts its first argument in the upper half: bytes 1, 2, 3, 4 for a to d make
        // 0x0403 and 0x0201, then 0x04030201.
        return _cvtmask32_u32(_mm512_kunpackw(_mm512_kunpackb(d, c), _mm512_kunpackb(b, a)));
    }

    VARLO_SIMD_INLINE static V shiftIn(double first, V v) {
        // Shifting the pair v:first down by seven lanes leaves first's top lane in lane 0 and v's
        // lanes 0 to 6 above it; v's lane 7 drops out.
        return {_mm512_castsi512_pd(_mm512_alignr_epi64(
            _mm512_castpd_si512(v.z), _mm512_castpd_si512(_mm512_set1_pd(first)), 7))};
    }
    // Lanes 0 to 6 land at p - 7 to p - 1, so those seven doubles must be writable and hold
    // nothing still needed.
    VARLO_SIMD_INLINE static void storeLast(double* p, V v) { _mm512_storeu_pd(p - 7, v.z); }
    // Broadcasts and blends beat a gather of eight pointers.
    VARLO_SIMD_INLINE static V collect(const double* const* row, std::ptrdiff_t at) {
        auto in = [&](unsigned k) { return _mm512_set1_pd(row[k][at]); };
        // Each broadcast fills every lane, so a blend only has to choose the row. Lane 3 gets row
        // 3 through 0x08, survives 0x0C as part of l23, and stays under 0xF0, whose bit 3 is
        // clear.
        const __m512d l01 = _mm512_mask_blend_pd(0x02, in(0), in(1));
        const __m512d l23 = _mm512_mask_blend_pd(0x08, in(2), in(3));
        const __m512d l45 = _mm512_mask_blend_pd(0x20, in(4), in(5));
        const __m512d l67 = _mm512_mask_blend_pd(0x80, in(6), in(7));
        return {_mm512_mask_blend_pd(0xF0, _mm512_mask_blend_pd(0x0C, l01, l23),
                                     _mm512_mask_blend_pd(0xC0, l45, l67))};
    }
    VARLO_SIMD_INLINE static V gather(const double* base, Index i) {
        // The scale of 8 is the size of a double in bytes, so indices count elements.
        return {_mm512_i64gather_pd(i, base, 8)};
    }

    VARLO_SIMD_INLINE static Index loadIndex(const long long* p) { return _mm512_loadu_si512(p); }
    VARLO_SIMD_INLINE static Index splatIndex(long long value) { return _mm512_set1_epi64(value); }
    VARLO_SIMD_INLINE static Index widen(const std::uint8_t* p) {
        // Reads exactly eight bytes and extends them with zeros: 0xFF becomes 255, not -1.
        return _mm512_cvtepu8_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
    VARLO_SIMD_INLINE static Index addIndex(Index a, Index b) { return _mm512_add_epi64(a, b); }
    VARLO_SIMD_INLINE static Index shiftIndex(Index a, unsigned by) {
        return _mm512_slli_epi64(a, by);
    }
    VARLO_SIMD_INLINE static Mask equal(Index a, Index b) { return _mm512_cmpeq_epi64_mask(a, b); }
    // The comparison is signed, so -1 is less than 0.
    VARLO_SIMD_INLINE static Mask less(Index a, Index b) { return _mm512_cmplt_epi64_mask(a, b); }
    VARLO_SIMD_INLINE static Table table(const double* t) {
        return {_mm512_loadu_pd(t), _mm512_loadu_pd(t + 8)};
    }
    // Bit 3 of the index picks the high half.
    VARLO_SIMD_INLINE static V lookup(const Table& t, Index i) {
        // The three bits below it pick the lane: index 11 is 8 + 3, lane 3 of high, which is
        // t[11].
        return {_mm512_permutex2var_pd(t.low, i, t.high)};
    }
};

}  // namespace
}  // namespace simd
}  // namespace varlo

#endif
