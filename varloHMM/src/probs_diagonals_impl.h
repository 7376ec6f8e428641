// The fills of a diagonal, written once over a lane type of varlo/simd/
// (eight doubles: one AVX-512 vector, two AVX2 vectors; or four plain
// doubles, which stay in registers where eight would not), which each
// instruction-set variant instantiates in its own file; nothing here may
// call an inline function that other files share. A vector's cells of the
// diagonal go at a time, the last vector reaching past its end (into the
// room of kPast), and a cell gets the same operations in the same order
// however it falls.
//
// Forward, with M* = M + B (Begin at a cell moves as M does from it):
//   M(i,j) = eM(x_i,y_j) * (MM M*(i-1,j-1) + IM I(i-1,j-1) + DM D(i-1,j-1))
//   I(i,j) = eI(x_i) * (MI M*(i-1,j) + II I(i-1,j))
//   D(i,j) = eD(y_j) * (MD M*(i,j-1) + DD D(i,j-1))
// Begin B(i,j) is the prefix flanks' probability, End E(i,j) the suffix
// flanks', both as in the Viterbi recursion. For the local type the sum
// over the cells of End (M* + I + D)(i,j) E(i,j) is carried as a state:
// Z(i,j) gathers the ends of column j up to row i, times the x suffix
// flank walked since, and the last row gathers the y suffix flank. Outside
// the local type B lives in column 0 only (held in M, as M*) and the ends
// in the last column, each carried as one number.
// Backward, with h the emission times the backward value of the cell moved to:
//   bM(i,j) = MM hM(i+1,j+1) + MI hI(i+1,j) + MD hD(i,j+1) + End E(i,j)
//   bI(i,j) = IM hM(i+1,j+1) + II hI(i+1,j) + End E(i,j)
//   bD(i,j) = DM hM(i+1,j+1) + DD hD(i,j+1) + End E(i,j)
// Sums are taken in the order written. The transition sums of a diagonal
// add four lanes apart, then ((0 + 1) + (2 + 3)), then the single cells:
// each four cells in turn (the halves of an eight-lane vector), then the
// cells past the last four one by one. The largest value of a diagonal goes
// the same way, with larger(a, b) the select a < b ? b : a, which is the
// lane type's max(b, a).
#include <cmath>
#include <cstring>
#include <type_traits>

#include <varlo/simd/target.h>

#include "probs_diagonals.h"

namespace hmm {
namespace probs {
namespace {

inline double larger(double a, double b) { return a < b ? b : a; }

// Four lanes: the Half of an eight-lane type, the V of a four-lane one.
template <class A, bool Halves = A::kLanes == 8>
struct Four {
    using type = typename A::Half;
};
template <class A>
struct Four<A, false> {
    using type = typename A::V;
};

// What the fills do with the vectors of lane type A beyond its operations.
template <class A>
struct Wide {
    static constexpr std::size_t kWidth = A::kLanes;
    static constexpr bool kHalves = kWidth == 8;
    static_assert(kWidth == 8 || kWidth == 4, "a diagonal's vector holds eight or four cells");
    using V = typename A::V;
    using H = typename Four<A>::type;
    template <class T>
    VARLO_SIMD_INLINE static T larger(const T& a, const T& b) {
        if constexpr (std::is_same_v<T, V>)
            return A::max(b, a);
        else
            return A::maxHalf(b, a);
    }
    VARLO_SIMD_INLINE static H add(const H& a, const H& b) {
        if constexpr (kHalves)
            return A::addHalf(a, b);
        else
            return A::add(a, b);
    }
    VARLO_SIMD_INLINE static H zero() {
        if constexpr (kHalves)
            return A::splatHalf(0.0);
        else
            return A::splat(0.0);
    }
    VARLO_SIMD_INLINE static void store(double* x, const H& h) {
        if constexpr (kHalves)
            A::storeHalf(x, h);
        else
            A::store(x, h);
    }
    // add(a, b) for the sums, else larger(a, b).
    template <bool Sum>
    VARLO_SIMD_INLINE static H take(const H& a, const H& b) {
        if constexpr (Sum)
            return add(a, b);
        else
            return larger(a, b);
    }
    // acc taken through each four lanes of a vector on the diagonal.
    template <bool Sum>
    VARLO_SIMD_INLINE static H fold(const H& acc, const V& v) {
        if constexpr (kHalves)
            return take<Sum>(take<Sum>(acc, A::low(v)), A::high(v));
        else
            return take<Sum>(acc, v);
    }
    // Of a last vector with r < kWidth cells on the diagonal: acc taken
    // through its first four where it holds four or more; returns the first
    // cell left to go singly.
    template <bool Sum>
    VARLO_SIMD_INLINE static std::size_t foldPart(H& acc, const V& v, std::size_t r) {
        if constexpr (kHalves)
            if (r >= 4) {
                acc = take<Sum>(acc, A::low(v));
                return 4;
            }
        return 0;
    }
    // ((0 + 1) + (2 + 3)) of four lanes, and their larger(larger(0, 1), larger(2, 3)).
    VARLO_SIMD_INLINE static double sum(const H& h) {
        double x[4];
        store(x, h);
        return (x[0] + x[1]) + (x[2] + x[3]);
    }
    VARLO_SIMD_INLINE static double widest(const H& h) {
        double x[4];
        store(x, h);
        return probs::larger(probs::larger(x[0], x[1]), probs::larger(x[2], x[3]));
    }
    // The largest of a diagonal from the vectors of its cells, cells(i, r)
    // giving the largest of cells i .. i + kWidth - 1 lane by lane, r of which
    // lie on the diagonal: kWidth (as a constant) but in the last vector,
    // which holds the last r < kWidth.
    template <class Cells>
    VARLO_SIMD_INLINE static double largest(std::size_t lo, std::size_t hi, Cells cells) {
        H big = zero();
        std::size_t i = lo;
        for (; i + kWidth <= hi + 1; i += kWidth)
            big = fold<false>(big, cells(i, std::integral_constant<std::size_t, kWidth>{}));
        const std::size_t r = hi + 1 - i;
        if (r == 0) return widest(big);
        const V c = cells(i, r);
        const std::size_t from = foldPart<false>(big, c, r);
        double x[kWidth];
        A::store(x, c);
        double largest = widest(big);
        for (std::size_t k = from; k < r; ++k) largest = probs::larger(largest, x[k]);
        return largest;
    }
};

// eM of a vector's cells from row row and column col on, read
// backwards along y (see Prepared): looked up in the table of the bases
// where every code of the pair is one, else gathered from the profile by
// x_row * stride + col - yFirst, which is xAt + (col - row - yFirst), the
// same shift for every vector of a diagonal.
template <class A, bool Lookup>
struct Emissions {
    const double* profile;
    const long long *xAt, *xRow, *yCol;
    typename A::Index shift;
    typename A::Table table;

    VARLO_SIMD_INLINE static Emissions of(const Prepared& P, long long colMinusRow) {
        return {P.profile, P.xAt, P.xRow, P.yCol, A::splatIndex(colMinusRow),
                A::table(P.table)};
    }
    VARLO_SIMD_INLINE typename A::V at(std::size_t row, std::size_t col) const {
        if (Lookup)
            return A::lookup(table, A::addIndex(A::loadIndex(xRow + row), A::loadIndex(yCol + col)));
        return A::gather(profile, A::addIndex(A::loadIndex(xAt + row), shift));
    }
};

template <class A, bool Local, bool Lookup>
double forwardFill(const Prepared& P, std::size_t d, Diag cur, Diag p1, Diag p2, int s1,
                   int s2, double& tail) {
    using V = typename A::V;
    using W = Wide<A>;
    const Model& p = *P.p;
    const std::size_t n = P.n, m = P.m, lo = low(d, m), hi = high(d, n);
    const double f1 = std::ldexp(1.0, -s1), f2 = std::ldexp(1.0, -s2);
    const double End = p.End;
    const V mm = A::splat(p.MM * f2), im = A::splat(p.IM * f2), dm = A::splat(p.DM * f2);
    const V mi = A::splat(p.MI * f1), ii = A::splat(p.II * f1), md = A::splat(p.MD * f1);
    const V dd = A::splat(p.DD * f1), vf1 = A::splat(f1), vEnd = A::splat(End);
    const double *ex = P.ex, *ey = P.ey, *lx = P.lx, *ly = P.ly;
    // Cell i's column j = d - i, read backwards along y, at m + 1 - j.
    const auto em = Emissions<A, Lookup>::of(P, static_cast<long long>(m + 1) -
                                                    static_cast<long long>(d + P.yFirst));

    // A vector's cells from i on; returns their largest, lane by lane.
    auto cells = [&](std::size_t i, auto) __attribute__((always_inline)) {
        const std::size_t c = m + 1 + i - d;
        const V eM = em.at(i, c);
        const V eX = A::load(ex + i), eY = A::load(ey + c);
        V M, I, D, big;
        if (Local) {
            const V diag = A::load(p2.M + i - 1) + A::load(p2.B + i - 1);
            const V up = A::load(p1.M + i - 1) + A::load(p1.B + i - 1);
            const V left = A::load(p1.M + i) + A::load(p1.B + i);
            M = eM * ((mm * diag + im * A::load(p2.I + i - 1)) + dm * A::load(p2.D + i - 1));
            I = eX * (mi * up + ii * A::load(p1.I + i - 1));
            D = eY * (md * left + dd * A::load(p1.D + i));
            const V B = A::load(p1.B + i) * A::load(ly + c) * vf1;
            const V Z = vEnd * (((M + B) + I) + D) + A::load(p1.Z + i - 1) * A::load(lx + i) * vf1;
            A::store(cur.B + i, B);
            A::store(cur.Z + i, Z);
            big = W::larger(B, Z);
        } else {
            M = eM * ((mm * A::load(p2.M + i - 1) + im * A::load(p2.I + i - 1)) +
                      dm * A::load(p2.D + i - 1));
            I = eX * (mi * A::load(p1.M + i - 1) + ii * A::load(p1.I + i - 1));
            D = eY * (md * A::load(p1.M + i) + dd * A::load(p1.D + i));
            big = A::splat(0.0);
        }
        A::store(cur.M + i, M);
        A::store(cur.I + i, I);
        A::store(cur.D + i, D);
        return W::larger(big, W::larger(M, W::larger(I, D)));
    };
    double largest = W::largest(lo, hi, cells);

    if (d <= n) {
        // Column 0: Begin after d bases of x's prefix flank; no M, no D.
        if (Local) {
            const double B = p1.B[d - 1] * lx[d] * f1;
            cur.B[d] = B;
            const double Z =
                End * (((cur.M[d] + B) + cur.I[d]) + cur.D[d]) + p1.Z[d - 1] * lx[d] * f1;
            cur.Z[d] = Z;
            largest = larger(largest, larger(B, Z));
        } else {
            // M holds M*, which is Begin here.
            const double B = p1.M[d - 1] * lx[d] * f1;
            cur.M[d] = B;
            largest = larger(largest, B);
        }
    }
    if (Local) {
        if (hi == n) {
            tail = cur.Z[n] * p.exit + tail * ly[m + 1 + n - d] * f1;
            largest = larger(largest, tail);
        }
    } else if (d >= m) {
        const std::size_t c = d - m;
        tail = End * ((cur.M[c] + cur.I[c]) + cur.D[c]) + tail * lx[c] * f1;
        largest = larger(largest, tail);
    }
    // Keep the entries beside the diagonal at 0 for the diagonals that read it.
    cur.M[lo - 1] = cur.I[lo - 1] = cur.D[lo - 1] = 0;
    cur.M[hi + 1] = cur.I[hi + 1] = cur.D[hi + 1] = 0;
    if (Local) cur.B[lo - 1] = cur.Z[lo - 1] = cur.B[hi + 1] = cur.Z[hi + 1] = 0;
    return largest;
}

template <class A, bool Local, bool Sums, bool Lookup>
double backwardFill(const Prepared& P, std::size_t d, Diag cur, Diag q1, Diag q2, int s1,
                    int s2, double& tail, const double* fM, const double* fI,
                    const double* fD, const double* fB, double* sums) {
    using V = typename A::V;
    using W = Wide<A>;
    using H = typename W::H;
    const Model& p = *P.p;
    const std::size_t n = P.n, m = P.m, lo = low(d, m), hi = high(d, n);
    const double g1 = std::ldexp(1.0, -s1), g2 = std::ldexp(1.0, -s2);
    const double End = p.End;
    const V MM = A::splat(p.MM * g2), IM = A::splat(p.IM * g2), DM = A::splat(p.DM * g2);
    const V MI = A::splat(p.MI * g1), II = A::splat(p.II * g1), MD = A::splat(p.MD * g1);
    const V DD = A::splat(p.DD * g1), vg1 = A::splat(g1), vEnd = A::splat(End);
    const double *ex = P.ex, *ey = P.ey, *lx = P.lx, *ly = P.ly;
    // Cell i's column j + 1, read backwards along y, at m - j, from row i + 1.
    const auto em = Emissions<A, Lookup>::of(P, static_cast<long long>(m) -
                                                    static_cast<long long>(d + P.yFirst) - 1);

    // The transition sums MM, MI, MD, IM, II, DM, DD of the cells so far:
    // four lanes apart, and the single cells'.
    H acc[7];
    for (H& h : acc) h = W::zero();
    double single[7] = {0, 0, 0, 0, 0, 0, 0};
    // Term t of the sums from a vector whose first r cells lie on the diagonal.
    auto sum = [&](int t, const V& term, auto r) __attribute__((always_inline)) {
        if (r == W::kWidth) {
            acc[t] = W::template fold<true>(acc[t], term);
            return;
        }
        const std::size_t from = W::template foldPart<true>(acc[t], term, r);
        double x[W::kWidth];
        A::store(x, term);
        for (std::size_t k = from; k < r; ++k) single[t] = single[t] + x[k];
    };
    auto cells = [&](std::size_t i, auto r) __attribute__((always_inline)) {
        const std::size_t c = m + i - d;
        const V hM = em.at(i + 1, c) * A::load(q2.M + i + 1);
        const V hI = A::load(ex + i + 1) * A::load(q1.I + i + 1);
        const V hD = A::load(ey + c) * A::load(q1.D + i);
        V bM = (MM * hM + MI * hI) + MD * hD;
        V bI = IM * hM + II * hI;
        V bD = DM * hM + DD * hD;
        V big = A::splat(0.0);
        if (Local) {
            const V E = A::load(q1.B + i) * A::load(ly + c) * vg1;
            const V tE = vEnd * E;
            bM = bM + tE;
            bI = bI + tE;
            bD = bD + tE;
            A::store(cur.B + i, E);
            big = E;
        }
        A::store(cur.M + i, bM);
        A::store(cur.I + i, bI);
        A::store(cur.D + i, bD);
        if (Sums) {
            const std::size_t k = i - lo;
            const V Ms = Local ? A::load(fM + k) + A::load(fB + k) : A::load(fM + k);
            const V I = A::load(fI + k), D = A::load(fD + k);
            sum(0, Ms * hM, r);
            sum(1, Ms * hI, r);
            sum(2, Ms * hD, r);
            sum(3, I * hM, r);
            sum(4, I * hI, r);
            sum(5, D * hM, r);
            sum(6, D * hD, r);
        }
        return W::larger(big, W::larger(bM, W::larger(bI, bD)));
    };
    double largest = W::largest(lo, hi, cells);

    if (d >= m) {
        // Column m: End, then the suffix flank of x (and for local, of y).
        const std::size_t c = d - m;
        double E;
        if (Local) {
            E = c == n ? p.exit * p.exit : q1.B[c + 1] * lx[c + 1] * g1;
            cur.B[c] = E;
        } else {
            E = c == n ? (p.type == Type::Global ? 1.0 : p.exit) : tail * lx[c + 1] * g1;
            tail = E;
        }
        const double tE = End * E;
        cur.M[c] = cur.M[c] + tE;
        cur.I[c] = cur.I[c] + tE;
        cur.D[c] = cur.D[c] + tE;
        largest = larger(largest, larger(E, larger(cur.M[c], larger(cur.I[c], cur.D[c]))));
    }
    if (Sums)
        for (int t = 0; t < 7; ++t) sums[t] = W::sum(acc[t]) + single[t];
    cur.M[lo - 1] = cur.I[lo - 1] = cur.D[lo - 1] = 0;
    cur.M[hi + 1] = cur.I[hi + 1] = cur.D[hi + 1] = 0;
    if (Local) cur.B[lo - 1] = cur.B[hi + 1] = 0;
    return largest;
}

// The fills as DiagonalFills holds them, each looking eM up where the lane
// type does so in one instruction and the pair allows it.
template <class A, bool Local>
double forwardOf(const Prepared& P, std::size_t d, Diag cur, Diag p1, Diag p2, int s1, int s2,
                 double& tail) {
    if constexpr (A::kTableLookup)
        if (P.bases) return forwardFill<A, Local, true>(P, d, cur, p1, p2, s1, s2, tail);
    return forwardFill<A, Local, false>(P, d, cur, p1, p2, s1, s2, tail);
}
template <class A, bool Local, bool Sums>
double backwardOf(const Prepared& P, std::size_t d, Diag cur, Diag q1, Diag q2, int s1,
                  int s2, double& tail, const double* fM, const double* fI, const double* fD,
                  const double* fB, double* sums) {
    if constexpr (A::kTableLookup)
        if (P.bases)
            return backwardFill<A, Local, Sums, true>(P, d, cur, q1, q2, s1, s2, tail, fM, fI,
                                                      fD, fB, sums);
    return backwardFill<A, Local, Sums, false>(P, d, cur, q1, q2, s1, s2, tail, fM, fI, fD, fB,
                                               sums);
}

template <class A>
DiagonalFills makeFills() {
    DiagonalFills f;
    f.forward[0] = forwardOf<A, false>;
    f.forward[1] = forwardOf<A, true>;
    f.backward[0][0] = backwardOf<A, false, false>;
    f.backward[0][1] = backwardOf<A, false, true>;
    f.backward[1][0] = backwardOf<A, true, false>;
    f.backward[1][1] = backwardOf<A, true, true>;
    return f;
}

}  // namespace
}  // namespace probs
}  // namespace hmm
