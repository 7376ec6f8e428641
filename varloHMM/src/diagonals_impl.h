// The fills of a diagonal, written once over a value type: a double for a
// single cell, or four cells of the diagonal at once (GCC's vectors under
// AVX2, four plain doubles elsewhere). A cell gets the same
// operations in the same order either way. Each variant includes this in
// its own file, so nothing here may be an inline function that other files
// share.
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
// add four lanes apart, then ((0 + 1) + (2 + 3)), then the single cells.
#include <cmath>
#include <cstring>

#include "diagonals.h"

namespace hmm {
namespace probs {
namespace {

#if defined(VARLOHMM_VECTOR_LANES)
using V = double __attribute__((vector_size(32)));
inline V larger(V a, V b) { return a < b ? b : a; }
#else
// Without AVX, four plain doubles: the same operations lane by lane, and no
// 32-byte vector passed where the baseline ABI has none.
struct V {
    double x[4];
    double operator[](int k) const { return x[k]; }
};
inline V operator+(V a, V b) {
    return V{{a.x[0] + b.x[0], a.x[1] + b.x[1], a.x[2] + b.x[2], a.x[3] + b.x[3]}};
}
inline V operator*(V a, V b) {
    return V{{a.x[0] * b.x[0], a.x[1] * b.x[1], a.x[2] * b.x[2], a.x[3] * b.x[3]}};
}
inline V& operator+=(V& a, V b) { return a = a + b; }
inline V larger(V a, V b) {
    V r;
    for (int k = 0; k < 4; ++k) r.x[k] = a.x[k] < b.x[k] ? b.x[k] : a.x[k];
    return r;
}
#endif

template <class T>
struct Lanes;

template <>
struct Lanes<double> {
    static constexpr std::size_t count = 1;
    static double load(const double* p) { return *p; }
    static void store(double* p, double v) { *p = v; }
    static double splat(double v) { return v; }
    template <class F>
    static double make(F f) {
        return f(0);
    }
};

template <>
struct Lanes<V> {
    static constexpr std::size_t count = 4;
    static V load(const double* p) {
        V v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void store(double* p, V v) { std::memcpy(p, &v, sizeof v); }
#if defined(VARLOHMM_VECTOR_LANES)
    static V splat(double v) { return V{v, v, v, v}; }
    template <class F>
    static V make(F f) {
        return V{f(0), f(1), f(2), f(3)};
    }
#else
    static V splat(double v) { return V{{v, v, v, v}}; }
    template <class F>
    static V make(F f) {
        return V{{f(0), f(1), f(2), f(3)}};
    }
#endif
};

inline double larger(double a, double b) { return a < b ? b : a; }
inline double widest(V v) { return larger(larger(v[0], v[1]), larger(v[2], v[3])); }

template <bool Local>
double forwardFill(const Prepared& P, std::size_t d, const Diag& cur, const Diag& p1,
                   const Diag& p2, int s1, int s2, double& tail) {
    const Model& p = *P.p;
    const std::size_t n = P.n, m = P.m, lo = low(d, m), hi = high(d, n), cols = m + 2;
    const double f1 = std::ldexp(1.0, -s1), f2 = std::ldexp(1.0, -s2);
    const double MM = p.MM * f2, IM = p.IM * f2, DM = p.DM * f2;
    const double MI = p.MI * f1, II = p.II * f1, MD = p.MD * f1, DD = p.DD * f1;
    const double End = p.End;
    const std::uint8_t *x = P.x, *y = P.y;
    const double *eI = p.eI, *eD = p.eD, *lx = P.lx, *ly = P.ly, *profile = P.profile;

    // The cells i .. i + lanes - 1 (j down from d - i); returns their largest.
    auto cells = [&](auto zero, std::size_t i) __attribute__((always_inline)) {
        using T = decltype(zero);
        using L = Lanes<T>;
        const std::size_t j = d - i;
        const T eM = L::make([&](std::size_t k) { return profile[x[i + k] * cols + j - k]; });
        const T eX = L::make([&](std::size_t k) { return eI[x[i + k]]; });
        const T eY = L::make([&](std::size_t k) { return eD[y[j - k]]; });
        const T mm = L::splat(MM), im = L::splat(IM), dm = L::splat(DM), mi = L::splat(MI);
        const T ii = L::splat(II), md = L::splat(MD), dd = L::splat(DD);
        T M, I, D, big;
        if (Local) {
            const T diag = L::load(p2.M + i - 1) + L::load(p2.B + i - 1);
            const T up = L::load(p1.M + i - 1) + L::load(p1.B + i - 1);
            const T left = L::load(p1.M + i) + L::load(p1.B + i);
            M = eM * ((mm * diag + im * L::load(p2.I + i - 1)) + dm * L::load(p2.D + i - 1));
            I = eX * (mi * up + ii * L::load(p1.I + i - 1));
            D = eY * (md * left + dd * L::load(p1.D + i));
            const T B = L::load(p1.B + i) * L::make([&](std::size_t k) { return ly[j - k]; }) *
                        L::splat(f1);
            const T Z = L::splat(End) * (((M + B) + I) + D) +
                        L::load(p1.Z + i - 1) * L::load(lx + i) * L::splat(f1);
            L::store(cur.B + i, B);
            L::store(cur.Z + i, Z);
            big = larger(B, Z);
        } else {
            M = eM * ((mm * L::load(p2.M + i - 1) + im * L::load(p2.I + i - 1)) +
                      dm * L::load(p2.D + i - 1));
            I = eX * (mi * L::load(p1.M + i - 1) + ii * L::load(p1.I + i - 1));
            D = eY * (md * L::load(p1.M + i) + dd * L::load(p1.D + i));
            big = L::splat(0.0);
        }
        L::store(cur.M + i, M);
        L::store(cur.I + i, I);
        L::store(cur.D + i, D);
        return larger(big, larger(M, larger(I, D)));
    };
    V bigV = Lanes<V>::splat(0.0);
    std::size_t i = lo;
    for (; i + 4 <= hi + 1; i += 4) bigV = larger(bigV, cells(Lanes<V>::splat(0.0), i));
    double largest = widest(bigV);
    for (; i <= hi; ++i) largest = larger(largest, cells(0.0, i));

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
            tail = cur.Z[n] * p.exit + tail * ly[d - n] * f1;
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

template <bool Local, bool Sums>
double backwardFill(const Prepared& P, std::size_t d, const Diag& cur, const Diag& q1,
                    const Diag& q2, int s1, int s2, double& tail, const double* fM,
                    const double* fI, const double* fD, const double* fB, double* sums) {
    const Model& p = *P.p;
    const std::size_t n = P.n, m = P.m, lo = low(d, m), hi = high(d, n), cols = m + 2;
    const double g1 = std::ldexp(1.0, -s1), g2 = std::ldexp(1.0, -s2);
    const double MM = p.MM * g2, IM = p.IM * g2, DM = p.DM * g2;
    const double MI = p.MI * g1, II = p.II * g1, MD = p.MD * g1, DD = p.DD * g1;
    const double End = p.End;
    const std::uint8_t *x = P.x, *y = P.y;
    const double *eI = p.eI, *eD = p.eD, *lx = P.lx, *ly = P.ly, *profile = P.profile;

    // The transition sums MM, MI, MD, IM, II, DM, DD of the cells so far.
    V sv[7];
    for (V& v : sv) v = Lanes<V>::splat(0.0);
    double ss[7] = {0, 0, 0, 0, 0, 0, 0};
    auto cells = [&](auto zero, std::size_t i, auto* acc) __attribute__((always_inline)) {
        using T = decltype(zero);
        using L = Lanes<T>;
        const std::size_t j = d - i;
        const T hM =
            L::make([&](std::size_t k) { return profile[x[i + k + 1] * cols + j - k + 1]; }) *
            L::load(q2.M + i + 1);
        const T hI =
            L::make([&](std::size_t k) { return eI[x[i + k + 1]]; }) * L::load(q1.I + i + 1);
        const T hD = L::make([&](std::size_t k) { return eD[y[j - k + 1]]; }) * L::load(q1.D + i);
        T bM = (L::splat(MM) * hM + L::splat(MI) * hI) + L::splat(MD) * hD;
        T bI = L::splat(IM) * hM + L::splat(II) * hI;
        T bD = L::splat(DM) * hM + L::splat(DD) * hD;
        T big = L::splat(0.0);
        if (Local) {
            const T E = L::load(q1.B + i) * L::make([&](std::size_t k) { return ly[j - k + 1]; }) *
                        L::splat(g1);
            const T tE = L::splat(End) * E;
            bM = bM + tE;
            bI = bI + tE;
            bD = bD + tE;
            L::store(cur.B + i, E);
            big = E;
        }
        L::store(cur.M + i, bM);
        L::store(cur.I + i, bI);
        L::store(cur.D + i, bD);
        if (Sums) {
            const std::size_t k = i - lo;
            const T Ms = Local ? L::load(fM + k) + L::load(fB + k) : L::load(fM + k);
            const T I = L::load(fI + k), D = L::load(fD + k);
            acc[0] += Ms * hM;
            acc[1] += Ms * hI;
            acc[2] += Ms * hD;
            acc[3] += I * hM;
            acc[4] += I * hI;
            acc[5] += D * hM;
            acc[6] += D * hD;
        }
        return larger(big, larger(bM, larger(bI, bD)));
    };
    V bigV = Lanes<V>::splat(0.0);
    std::size_t i = lo;
    for (; i + 4 <= hi + 1; i += 4) bigV = larger(bigV, cells(Lanes<V>::splat(0.0), i, sv));
    double largest = widest(bigV);
    for (; i <= hi; ++i) largest = larger(largest, cells(0.0, i, ss));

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
        for (int k = 0; k < 7; ++k)
            sums[k] = ((sv[k][0] + sv[k][1]) + (sv[k][2] + sv[k][3])) + ss[k];
    cur.M[lo - 1] = cur.I[lo - 1] = cur.D[lo - 1] = 0;
    cur.M[hi + 1] = cur.I[hi + 1] = cur.D[hi + 1] = 0;
    if (Local) cur.B[lo - 1] = cur.B[hi + 1] = 0;
    return largest;
}

DiagonalFills makeFills() {
    DiagonalFills f;
    f.forward[0] = forwardFill<false>;
    f.forward[1] = forwardFill<true>;
    f.backward[0][0] = backwardFill<false, false>;
    f.backward[0][1] = backwardFill<false, true>;
    f.backward[1][0] = backwardFill<true, false>;
    f.backward[1][1] = backwardFill<true, true>;
    return f;
}

}  // namespace
}  // namespace probs
}  // namespace hmm
