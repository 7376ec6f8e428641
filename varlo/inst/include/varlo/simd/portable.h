// Eight doubles as plain arrays: the lane type that every machine runs, and
// the one that avx2.h and avx512.h must agree with bit for bit. It is
// PortableLanes<8>; a kernel whose vectors would not stay in registers at
// eight may take PortableLanes<4>, the same operations on four lanes. Each
// lane type is a struct of static functions over its vector V, its masks Mask
// (one test per lane), its indices Index (eight 64-bit integers) and its
// Table (sixteen doubles); a kernel written once over the lane type is
// instantiated in one file per instruction set (see target.h). The types
// live in an unnamed namespace, so that the copy a file compiles for its
// instructions is its own.
//
// add, sub and mul are also V's operators +, - and * (and +=). Half holds
// four lanes, the low or the high half of a V, with the few operations that
// sums four lanes apart take.
//
// Arithmetic gives the x86 NaN: where an operand is NaN, the result is the
// first NaN operand, quietened. max(a, b) is the strict select a > b ? a : b,
// so that a tie or a NaN goes to b.
#ifndef VARLO_SIMD_PORTABLE_H
#define VARLO_SIMD_PORTABLE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "ordered.h"
#include "target.h"

namespace varlo {
namespace simd {
namespace {

template <std::size_t Count>
struct PortableLanes {
    static constexpr std::size_t kLanes = Count;
    // Whether gather() is one instruction, fast enough to stand in for
    // collect() where eight row pointers would crowd the registers, and
    // whether lookup() is one instruction.
    static constexpr bool kFastGather = false, kTableLookup = false;
    struct V {
        double x[kLanes];
        VARLO_SIMD_OPERATORS(PortableLanes)
    };
    // Four lanes: the low (0-3) or the high (4-7) half of a V, for sums that
    // run four lanes apart.
    struct Half {
        double x[kLanes / 2];
    };
    // Bit k for lane k.
    using Mask = unsigned;
    struct Index {
        long long x[kLanes];
    };
    struct Table {
        double x[16];
    };

    // f(k) for k = 0 .. N - 1 written out one by one: every index a
    // constant, so that the compiler can keep a V's lanes in registers.
    template <class F, std::size_t... K>
    VARLO_SIMD_INLINE static void unrolled(F& f, std::index_sequence<K...>) {
        (f(K), ...);
    }
    template <std::size_t N = kLanes, class F>
    VARLO_SIMD_INLINE static void forLanes(F f) {
        unrolled(f, std::make_index_sequence<N>{});
    }
    template <class F>
    VARLO_SIMD_INLINE static V each(F f) {
        V r;
        forLanes([&](std::size_t k) VARLO_SIMD_INLINE { r.x[k] = f(k); });
        return r;
    }
    template <class F>
    VARLO_SIMD_INLINE static Mask test(F f) {
        Mask bits = 0;
        for (std::size_t k = 0; k < kLanes; ++k) bits |= static_cast<Mask>(f(k)) << k;
        return bits;
    }
    template <class F>
    VARLO_SIMD_INLINE static double ordered(double a, double b, F f) {
        if (a != a) return quietened(a);
        if (b != b) return quietened(b);
        return f(a, b);
    }

    VARLO_SIMD_INLINE static V splat(double value) {
        return each([&](std::size_t) { return value; });
    }
    VARLO_SIMD_INLINE static V load(const double* p) {
        V r;
        std::memcpy(r.x, p, sizeof r.x);
        return r;
    }
    VARLO_SIMD_INLINE static void store(double* p, const V& v) { std::memcpy(p, v.x, sizeof v.x); }
    VARLO_SIMD_INLINE static double lane(const V& v, std::size_t k) { return v.x[k]; }
    VARLO_SIMD_INLINE static void setLane(V& v, std::size_t k, double x) { v.x[k] = x; }
    // f lane by lane, then the NaN of each NaN lane where there is one (a
    // compiler may swap the operands of + and *): loops without a branch a
    // lane, which the compiler may vectorise.
    template <std::size_t N, class F>
    VARLO_SIMD_INLINE static void lanewise(const double* a, const double* b, double* r, F f) {
        bool nan = false;
        forLanes<N>([&](std::size_t k) VARLO_SIMD_INLINE {
            r[k] = f(a[k], b[k]);
            nan |= r[k] != r[k];
        });
        if (nan)
            for (std::size_t k = 0; k < N; ++k) r[k] = ordered(a[k], b[k], f);
    }
    VARLO_SIMD_INLINE static V add(const V& a, const V& b) {
        V r;
        lanewise<kLanes>(a.x, b.x, r.x, [](double p, double q) { return p + q; });
        return r;
    }
    VARLO_SIMD_INLINE static V sub(const V& a, const V& b) {
        V r;
        lanewise<kLanes>(a.x, b.x, r.x, [](double p, double q) { return p - q; });
        return r;
    }
    VARLO_SIMD_INLINE static V mul(const V& a, const V& b) {
        V r;
        lanewise<kLanes>(a.x, b.x, r.x, [](double p, double q) { return p * q; });
        return r;
    }
    VARLO_SIMD_INLINE static V max(V a, const V& b) {
        forLanes([&](std::size_t k) VARLO_SIMD_INLINE {
            a.x[k] = a.x[k] > b.x[k] ? a.x[k] : b.x[k];
        });
        return a;
    }

    VARLO_SIMD_INLINE static Half low(const V& v) {
        Half r;
        std::memcpy(r.x, v.x, sizeof r.x);
        return r;
    }
    VARLO_SIMD_INLINE static Half high(const V& v) {
        Half r;
        std::memcpy(r.x, v.x + kLanes / 2, sizeof r.x);
        return r;
    }
    VARLO_SIMD_INLINE static Half splatHalf(double value) {
        Half r;
        for (double& x : r.x) x = value;
        return r;
    }
    VARLO_SIMD_INLINE static void storeHalf(double* p, const Half& h) {
        std::memcpy(p, h.x, sizeof h.x);
    }
    // As add() and max() on four lanes.
    VARLO_SIMD_INLINE static Half addHalf(const Half& a, const Half& b) {
        Half r;
        lanewise<kLanes / 2>(a.x, b.x, r.x, [](double p, double q) { return p + q; });
        return r;
    }
    VARLO_SIMD_INLINE static Half maxHalf(Half a, const Half& b) {
        for (std::size_t k = 0; k < kLanes / 2; ++k) a.x[k] = a.x[k] > b.x[k] ? a.x[k] : b.x[k];
        return a;
    }

    VARLO_SIMD_INLINE static Mask greater(const V& a, const V& b) {
        return test([&](std::size_t k) { return a.x[k] > b.x[k]; });
    }
    VARLO_SIMD_INLINE static Mask atLeast(const V& a, const V& b) {
        return test([&](std::size_t k) { return a.x[k] >= b.x[k]; });
    }
    VARLO_SIMD_INLINE static Mask both(Mask a, Mask b) { return a & b; }
    VARLO_SIMD_INLINE static Mask either(Mask a, Mask b) { return a | b; }
    // Set in b and not in a.
    VARLO_SIMD_INLINE static Mask andNot(Mask a, Mask b) { return ~a & b; }
    VARLO_SIMD_INLINE static unsigned bits(Mask m) { return m; }
    // Lane k from a where the mask holds, else from b; selectLanes() takes
    // the lanes as bits, lane k at bit k.
    VARLO_SIMD_INLINE static V select(Mask m, V a, const V& b) {
        for (std::size_t k = 0; k < kLanes; ++k)
            if (!(m >> k & 1u)) a.x[k] = b.x[k];
        return a;
    }
    VARLO_SIMD_INLINE static V selectLanes(unsigned lanes, const V& a, const V& b) {
        return select(lanes, a, b);
    }
    // v where the mask holds, else +0.
    VARLO_SIMD_INLINE static V zeroUnless(Mask m, const V& v) { return select(m, v, splat(0.0)); }
    // acc + v where the mask holds, else acc as it is.
    VARLO_SIMD_INLINE static V addWhere(Mask m, const V& acc, const V& v) {
        return select(m, add(acc, v), acc);
    }
    // p[k] where the mask holds, else lane k of v; no other lane is read.
    VARLO_SIMD_INLINE static V loadWhere(Mask m, V v, const double* p) {
        for (std::size_t k = 0; k < kLanes; ++k)
            if (m >> k & 1u) v.x[k] = p[k];
        return v;
    }
    // The bits of each lane and with mask[k].
    VARLO_SIMD_INLINE static V andBits(V v, const std::uint64_t* mask) {
        for (std::size_t k = 0; k < kLanes; ++k) {
            std::uint64_t b;
            std::memcpy(&b, &v.x[k], sizeof b);
            b &= mask[k];
            std::memcpy(&v.x[k], &b, sizeof b);
        }
        return v;
    }

    // Masks into bits in the orders that vector masks pack cheaply.
    // interleave: lanes 0-3 of x at bits 0, 2, 4, 6, lanes 4-7 at 16, 18, 20,
    // 22, and y's at the odd bits above them.
    VARLO_SIMD_INLINE static std::uint32_t interleave(Mask x, Mask y) {
        std::uint32_t w = 0;
        for (unsigned k = 0; k < kLanes; ++k) {
            const unsigned at = 16 * (k / 4) + 2 * (k % 4);
            w |= (x >> k & 1u) << at | (y >> k & 1u) << (at + 1);
        }
        return w;
    }
    // planes: a, b, c and d in bytes 0 to 3, lane k at bit k of each.
    VARLO_SIMD_INLINE static std::uint32_t planes(Mask a, Mask b, Mask c, Mask d) {
        return a | b << kLanes | c << 2 * kLanes | d << 3 * kLanes;
    }

    // Lane 0 from first, lane k from lane k - 1 of v.
    VARLO_SIMD_INLINE static V shiftIn(double first, const V& v) {
        V r;
        r.x[0] = first;
        for (std::size_t k = 1; k < kLanes; ++k) r.x[k] = v.x[k - 1];
        return r;
    }
    // The last lane at p; a variant may also write the lanes below it at p - 1,
    // p - 2, ... (as many as it stores at once).
    VARLO_SIMD_INLINE static void storeLast(double* p, const V& v) { *p = v.x[kLanes - 1]; }
    // Lane k: row[k][at].
    VARLO_SIMD_INLINE static V collect(const double* const* row, std::ptrdiff_t at) {
        return each([&](std::size_t k) { return row[k][at]; });
    }
    // Lane k: base[index k].
    VARLO_SIMD_INLINE static V gather(const double* base, const Index& i) {
        return each([&](std::size_t k) { return base[i.x[k]]; });
    }

    VARLO_SIMD_INLINE static Index loadIndex(const long long* p) {
        Index r;
        std::memcpy(r.x, p, sizeof r.x);
        return r;
    }
    VARLO_SIMD_INLINE static Index splatIndex(long long value) {
        Index r;
        for (long long& x : r.x) x = value;
        return r;
    }
    // Eight bytes, one a lane.
    VARLO_SIMD_INLINE static Index widen(const std::uint8_t* p) {
        Index r;
        for (std::size_t k = 0; k < kLanes; ++k) r.x[k] = p[k];
        return r;
    }
    VARLO_SIMD_INLINE static Index addIndex(Index a, const Index& b) {
        forLanes([&](std::size_t k) VARLO_SIMD_INLINE { a.x[k] += b.x[k]; });
        return a;
    }
    VARLO_SIMD_INLINE static Index shiftIndex(Index a, unsigned by) {
        for (long long& x : a.x) x = static_cast<long long>(static_cast<std::uint64_t>(x) << by);
        return a;
    }
    VARLO_SIMD_INLINE static Mask equal(const Index& a, const Index& b) {
        return test([&](std::size_t k) { return a.x[k] == b.x[k]; });
    }
    VARLO_SIMD_INLINE static Mask less(const Index& a, const Index& b) {
        return test([&](std::size_t k) { return a.x[k] < b.x[k]; });
    }
    VARLO_SIMD_INLINE static Table table(const double* t) {
        Table r;
        std::memcpy(r.x, t, sizeof r.x);
        return r;
    }
    // Lane k: t[index k], the index from 0 to 15.
    VARLO_SIMD_INLINE static V lookup(const Table& t, const Index& i) {
        return each([&](std::size_t k) { return t.x[i.x[k]]; });
    }
};

using Portable = PortableLanes<8>;

}  // namespace
}  // namespace simd
}  // namespace varlo

#endif
