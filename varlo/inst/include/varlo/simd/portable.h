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
//
// PortableLanes<N, false> leaves the order of the operands of + and * to the
// compiler, which spares a test for NaN after each operation. It gives the
// bits of PortableLanes<N> wherever no NaN enters the kernel from outside:
// the only NaN then is the one that an invalid operation (0 times Inf)
// makes, the same whatever the order. Its products must not be contracted
// into their sums (see VARLO_SIMD_UNCONTRACTED_BEGIN in target.h).
#ifndef VARLO_SIMD_PORTABLE_H
#define VARLO_SIMD_PORTABLE_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "ordered.h"
#include "target.h"

namespace varlo {
namespace simd {
namespace {

template <std::size_t Count, bool InOrder = true>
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
    // constant, and no array's address taken, so that the compiler keeps a
    // V's lanes in registers.
    template <class F, std::size_t... K>
    VARLO_SIMD_INLINE static void unrolled(F& f, std::index_sequence<K...>) {
        (f(K), ...);
    }
    template <std::size_t N = kLanes, class F>
    VARLO_SIMD_INLINE static void forLanes(F f) {
        unrolled(f, std::make_index_sequence<N>{});
    }
    // T (V, Half or Index) with lane k f(k).
    template <class T = V, class F>
    VARLO_SIMD_INLINE static T each(F f) {
        T r;
        forLanes<sizeof r.x / sizeof r.x[0]>([&](std::size_t k) VARLO_SIMD_INLINE {
            r.x[k] = f(k);
        });
        return r;
    }
    template <class F>
    VARLO_SIMD_INLINE static Mask test(F f) {
        Mask bits = 0;
        forLanes([&](std::size_t k) VARLO_SIMD_INLINE {
            bits |= static_cast<Mask>(f(k)) << k;
        });
        return bits;
    }
    template <class F>
    VARLO_SIMD_INLINE static double ordered(double a, double b, F f) {
        if (a != a) return quietened(a);
        if (b != b) return quietened(b);
        return f(a, b);
    }
    // Whether a lane of r is NaN, two lanes a test.
    template <class T, std::size_t... K>
    VARLO_SIMD_INLINE static bool nanIn(const T& r, std::index_sequence<K...>) {
        return (std::isunordered(r.x[2 * K], r.x[2 * K + 1]) || ...);
    }
    // f lane by lane; where a lane came out NaN, each lane again in order
    // (a compiler may swap the operands of + and *).
    template <class T, class F>
    VARLO_SIMD_INLINE static T lanewise(const T& a, const T& b, F f) {
        constexpr std::size_t n = sizeof a.x / sizeof a.x[0];
        T r = each<T>([&](std::size_t k) VARLO_SIMD_INLINE { return f(a.x[k], b.x[k]); });
        if constexpr (InOrder)
            if (__builtin_expect(nanIn(r, std::make_index_sequence<n / 2>{}), false))
                r = each<T>([&](std::size_t k) VARLO_SIMD_INLINE {
                    return ordered(a.x[k], b.x[k], f);
                });
        return r;
    }
    template <class T>
    VARLO_SIMD_INLINE static T maxLanes(T a, const T& b) {
        forLanes<sizeof a.x / sizeof a.x[0]>([&](std::size_t k) VARLO_SIMD_INLINE {
            a.x[k] = a.x[k] > b.x[k] ? a.x[k] : b.x[k];
        });
        return a;
    }

    VARLO_SIMD_INLINE static V splat(double value) {
        return each([&](std::size_t) VARLO_SIMD_INLINE { return value; });
    }
    VARLO_SIMD_INLINE static V load(const double* p) {
        return each([&](std::size_t k) VARLO_SIMD_INLINE { return p[k]; });
    }
    VARLO_SIMD_INLINE static void store(double* p, const V& v) {
        forLanes([&](std::size_t k) VARLO_SIMD_INLINE { p[k] = v.x[k]; });
    }
    VARLO_SIMD_INLINE static double lane(const V& v, std::size_t k) { return v.x[k]; }
    VARLO_SIMD_INLINE static void setLane(V& v, std::size_t k, double x) { v.x[k] = x; }
    VARLO_SIMD_INLINE static V add(const V& a, const V& b) {
        return lanewise(a, b, [](double p, double q) { return p + q; });
    }
    VARLO_SIMD_INLINE static V sub(const V& a, const V& b) {
        return lanewise(a, b, [](double p, double q) { return p - q; });
    }
    VARLO_SIMD_INLINE static V mul(const V& a, const V& b) {
        return lanewise(a, b, [](double p, double q) { return p * q; });
    }
    VARLO_SIMD_INLINE static V max(const V& a, const V& b) { return maxLanes(a, b); }

    VARLO_SIMD_INLINE static Half low(const V& v) {
        return each<Half>([&](std::size_t k) VARLO_SIMD_INLINE { return v.x[k]; });
    }
    VARLO_SIMD_INLINE static Half high(const V& v) {
        return each<Half>([&](std::size_t k) VARLO_SIMD_INLINE { return v.x[kLanes / 2 + k]; });
    }
    VARLO_SIMD_INLINE static Half splatHalf(double value) {
        return each<Half>([&](std::size_t) VARLO_SIMD_INLINE { return value; });
    }
    VARLO_SIMD_INLINE static void storeHalf(double* p, const Half& h) {
        forLanes<kLanes / 2>([&](std::size_t k) VARLO_SIMD_INLINE { p[k] = h.x[k]; });
    }
    // As add() and max() on four lanes.
    VARLO_SIMD_INLINE static Half addHalf(const Half& a, const Half& b) {
        return lanewise(a, b, [](double p, double q) { return p + q; });
    }
    VARLO_SIMD_INLINE static Half maxHalf(const Half& a, const Half& b) { return maxLanes(a, b); }

    VARLO_SIMD_INLINE static Mask greater(const V& a, const V& b) {
        return test([&](std::size_t k) VARLO_SIMD_INLINE { return a.x[k] > b.x[k]; });
    }
    VARLO_SIMD_INLINE static Mask atLeast(const V& a, const V& b) {
        return test([&](std::size_t k) VARLO_SIMD_INLINE { return a.x[k] >= b.x[k]; });
    }
    VARLO_SIMD_INLINE static Mask both(Mask a, Mask b) { return a & b; }
    VARLO_SIMD_INLINE static Mask either(Mask a, Mask b) { return a | b; }
    // Set in b and not in a.
    VARLO_SIMD_INLINE static Mask andNot(Mask a, Mask b) { return ~a & b; }
    VARLO_SIMD_INLINE static unsigned bits(Mask m) { return m; }
    // Lane k from a where the mask holds, else from b; selectLanes() takes
    // the lanes as bits, lane k at bit k.
    VARLO_SIMD_INLINE static V select(Mask m, const V& a, const V& b) {
        return each([&](std::size_t k) VARLO_SIMD_INLINE { return m >> k & 1u ? a.x[k] : b.x[k]; });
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
    VARLO_SIMD_INLINE static V loadWhere(Mask m, const V& v, const double* p) {
        return each([&](std::size_t k) VARLO_SIMD_INLINE { return m >> k & 1u ? p[k] : v.x[k]; });
    }
    // The bits of each lane and with mask[k].
    VARLO_SIMD_INLINE static V andBits(const V& v, const std::uint64_t* mask) {
        return each([&](std::size_t k) VARLO_SIMD_INLINE {
            std::uint64_t b;
            std::memcpy(&b, &v.x[k], sizeof b);
            b &= mask[k];
            double x;
            std::memcpy(&x, &b, sizeof x);
            return x;
        });
    }

    // Masks into bits in the orders that vector masks pack cheaply.
    // interleave: lanes 0-3 of x at bits 0, 2, 4, 6, lanes 4-7 at 16, 18, 20,
    // 22, and y's at the odd bits above them.
    VARLO_SIMD_INLINE static std::uint32_t interleave(Mask x, Mask y) {
        std::uint32_t w = 0;
        forLanes([&](std::size_t k) VARLO_SIMD_INLINE {
            const unsigned at = 16 * (k / 4) + 2 * (k % 4);
            w |= (x >> k & 1u) << at | (y >> k & 1u) << (at + 1);
        });
        return w;
    }
    // planes: a, b, c and d in bytes 0 to 3, lane k at bit k of each.
    VARLO_SIMD_INLINE static std::uint32_t planes(Mask a, Mask b, Mask c, Mask d) {
        return a | b << kLanes | c << 2 * kLanes | d << 3 * kLanes;
    }

    // Lane 0 from first, lane k from lane k - 1 of v.
    VARLO_SIMD_INLINE static V shiftIn(double first, const V& v) {
        return each([&](std::size_t k) VARLO_SIMD_INLINE { return k == 0 ? first : v.x[k - 1]; });
    }
    // The last lane at p; a variant may also write the lanes below it at p - 1,
    // p - 2, ... (as many as it stores at once).
    VARLO_SIMD_INLINE static void storeLast(double* p, const V& v) { *p = v.x[kLanes - 1]; }
    // Lane k: row[k][at].
    VARLO_SIMD_INLINE static V collect(const double* const* row, std::ptrdiff_t at) {
        return each([&](std::size_t k) VARLO_SIMD_INLINE { return row[k][at]; });
    }
    // Lane k: base[index k].
    VARLO_SIMD_INLINE static V gather(const double* base, const Index& i) {
        return each([&](std::size_t k) VARLO_SIMD_INLINE { return base[i.x[k]]; });
    }

    VARLO_SIMD_INLINE static Index loadIndex(const long long* p) {
        return each<Index>([&](std::size_t k) VARLO_SIMD_INLINE { return p[k]; });
    }
    VARLO_SIMD_INLINE static Index splatIndex(long long value) {
        return each<Index>([&](std::size_t) VARLO_SIMD_INLINE { return value; });
    }
    // Eight bytes, one a lane.
    VARLO_SIMD_INLINE static Index widen(const std::uint8_t* p) {
        return each<Index>([&](std::size_t k) VARLO_SIMD_INLINE {
            return static_cast<long long>(p[k]);
        });
    }
    VARLO_SIMD_INLINE static Index addIndex(const Index& a, const Index& b) {
        return each<Index>([&](std::size_t k) VARLO_SIMD_INLINE { return a.x[k] + b.x[k]; });
    }
    VARLO_SIMD_INLINE static Index shiftIndex(const Index& a, unsigned by) {
        return each<Index>([&](std::size_t k) VARLO_SIMD_INLINE {
            return static_cast<long long>(static_cast<std::uint64_t>(a.x[k]) << by);
        });
    }
    VARLO_SIMD_INLINE static Mask equal(const Index& a, const Index& b) {
        return test([&](std::size_t k) VARLO_SIMD_INLINE { return a.x[k] == b.x[k]; });
    }
    VARLO_SIMD_INLINE static Mask less(const Index& a, const Index& b) {
        return test([&](std::size_t k) VARLO_SIMD_INLINE { return a.x[k] < b.x[k]; });
    }
    VARLO_SIMD_INLINE static Table table(const double* t) {
        Table r;
        std::memcpy(r.x, t, sizeof r.x);
        return r;
    }
    // Lane k: t[index k], the index from 0 to 15.
    VARLO_SIMD_INLINE static V lookup(const Table& t, const Index& i) {
        return each([&](std::size_t k) VARLO_SIMD_INLINE { return t.x[i.x[k]]; });
    }
};

using Portable = PortableLanes<8>;

}  // namespace
}  // namespace simd
}  // namespace varlo

#endif
