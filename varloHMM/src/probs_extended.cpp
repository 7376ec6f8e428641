// Forward and backward of one pair with every value held as a double
// mantissa and an exponent of its own, cell by cell and row by row.
//
// A value is m 2^(256 k) with 2^-256 <= m < 2^256 (or m = 0) and k a
// 64-bit integer: products and sums round their mantissa once and never
// leave the range of a double (a term below 2^-256 of the other is
// dropped, within the sum's rounding), so no value underflows or
// overflows at any length or ratio of lengths (k of a pair stays within a
// few times its cells). Each value then carries the relative error of the same
// recursion in unbounded floating point: at most u (2^-53) an operation,
// so a few u times the length of the longest path. The passes are those
// of the lanes and of the diagonals (see probs_diagonals_impl.h), with Begin
// and End as products of a row's flank and a column's.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <varlo/memory/storage.h>

#include "probs_extended.h"

namespace hmm {
namespace probs {
namespace {

// m 2^(256 k): the mantissa is kept within [2^-256, 2^256), so that a
// product of two never leaves the range of a double and a sum aligns its
// terms by an exact power of two.
struct X {
    double m;
    std::int64_t k;
};

constexpr double kUp = 1.157920892373162e77;     // 2^256
constexpr double kDown = 8.636168555094445e-78;  // 2^-256

inline X norm(double m, std::int64_t k) {
    if (!(m > 0)) return X{0.0, 0};
    while (m >= kUp) {
        m *= kDown;
        ++k;
    }
    while (m < kDown) {
        m *= kUp;
        --k;
    }
    return X{m, k};
}
inline X fromDouble(double v) { return norm(v, 0); }
inline X mul(const X& a, const X& b) { return norm(a.m * b.m, a.k + b.k); }
inline X add(X a, X b) {
    if (a.m == 0) return b;
    if (b.m == 0) return a;
    if (a.k < b.k) std::swap(a, b);
    // Three steps down, the smaller is below 2^-256 of the larger: lost in
    // its rounding.
    const std::int64_t d = a.k - b.k;
    if (d >= 3) return a;
    const double t = d == 0 ? b.m : d == 1 ? b.m * kDown : (b.m * kDown) * kDown;
    return norm(a.m + t, a.k);
}
inline double toDouble(const X& a) {
    if (a.m == 0 || a.k < -5) return 0.0;
    if (a.k > 4) return std::numeric_limits<double>::infinity();
    return std::ldexp(a.m, static_cast<int>(256 * a.k));
}
inline X inverse(const X& a) { return norm(1.0 / a.m, -a.k); }
inline double logOf(const X& a) {
    if (a.m == 0) return -std::numeric_limits<double>::infinity();
    return std::log(a.m) + static_cast<double>(256 * a.k) * 0.69314718055994530942;
}

// A sum over many cells with the rounding of each addition carried
// (Neumaier), so that the counts of a long pair keep their digits.
struct Sum {
    double s = 0, c = 0;
    void add(double v) {
        const double t = s + v;
        c += std::fabs(s) >= std::fabs(v) ? (s - t) + v : (v - t) + s;
        s = t;
    }
    double value() const { return s + c; }
};

// The core's M, I and D at one cell; M* = M + B is formed where read.
struct Cell {
    X M, I, D;
};

struct Pass {
    const std::uint8_t *x, *y;  // x[i - 1] is x_i
    std::size_t n, m;
    const std::atomic<bool>* stop;
    // Begin B(i, j) = bx(i) by(j) and End E(i, j) = ex(i) ey(j). A side
    // without flanks keeps no such vectors: its Begin is 1 before its first
    // base and its End 1 after its last, 0 elsewhere.
    std::vector<X> bx, by, ex, ey;
    bool flankedX, flankedY;
    // The model's probabilities, each an X.
    X eM[kCodes * kCodes], eI[kCodes], eD[kCodes];
    X MM, MI, MD, IM, II, DM, DD, End;

    bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }

    static X flank(const std::vector<X>& v, bool flanked, std::size_t i, std::size_t one) {
        return flanked ? v[i] : X{i == one ? 1.0 : 0.0, 0};
    }
    X begin(std::size_t i, std::size_t j) const {
        return mul(flank(bx, flankedX, i, 0), flank(by, flankedY, j, 0));
    }
    X end(std::size_t i, std::size_t j) const {
        return mul(flank(ex, flankedX, i, n), flank(ey, flankedY, j, m));
    }

    // Row i of the forward into cur (m + 1 cells) from up (row i - 1).
    void forwardRow(std::size_t i, const Cell* up, Cell* cur) const {
        const X zero{0.0, 0};
        for (std::size_t j = 0; j <= m; ++j) {
            Cell c{zero, zero, zero};
            if (i >= 1 && j >= 1) {
                const Cell& d = up[j - 1];
                const X ms = add(d.M, begin(i - 1, j - 1));
                const X s = add(add(mul(ms, MM), mul(d.I, IM)), mul(d.D, DM));
                c.M = mul(s, eM[x[i - 1] * kCodes + y[j - 1]]);
            }
            if (i >= 1) {
                const Cell& u = up[j];
                const X ms = add(u.M, begin(i - 1, j));
                c.I = mul(add(mul(ms, MI), mul(u.I, II)), eI[x[i - 1]]);
            }
            if (j >= 1) {
                const Cell& l = cur[j - 1];
                const X ms = add(l.M, begin(i, j - 1));
                c.D = mul(add(mul(ms, MD), mul(l.D, DD)), eD[y[j - 1]]);
            }
            cur[j] = c;
        }
    }
};

// The flanks of a sequence s of len bases, f the background of its codes:
// the prefix's at each position into b, the suffix's into e.
void flanks(std::vector<X>& b, std::vector<X>& e, const std::uint8_t* s, std::size_t len,
            const double* f, const Model& model) {
    b.assign(len + 1, X{0.0, 0});
    e.assign(len + 1, X{0.0, 0});
    b[0] = e[len] = fromDouble(model.exit);
    for (std::size_t i = 1; i <= len; ++i)
        b[i] = mul(b[i - 1], fromDouble(model.loop * f[s[i - 1]]));
    for (std::size_t i = len; i >= 1; --i)
        e[i - 1] = mul(e[i], fromDouble(model.loop * f[s[i - 1]]));
}

// The pair and the model at the wider range, with the flanks of each row
// and column.
Pass passOf(const std::uint8_t* x, std::size_t n, const std::uint8_t* y, std::size_t m,
            const Model& model, const std::atomic<bool>* stop) {
    Pass P;
    P.x = x;
    P.y = y;
    P.n = n;
    P.m = m;
    P.stop = stop;
    for (int c = 0; c < kCodes * kCodes; ++c) P.eM[c] = fromDouble(model.eM[c]);
    for (int c = 0; c < kCodes; ++c) {
        P.eI[c] = fromDouble(model.eI[c]);
        P.eD[c] = fromDouble(model.eD[c]);
    }
    P.MM = fromDouble(model.MM);
    P.MI = fromDouble(model.MI);
    P.MD = fromDouble(model.MD);
    P.IM = fromDouble(model.IM);
    P.II = fromDouble(model.II);
    P.DM = fromDouble(model.DM);
    P.DD = fromDouble(model.DD);
    P.End = fromDouble(model.End);
    P.flankedX = model.type != Type::Global;
    P.flankedY = model.type == Type::Local;
    if (P.flankedX) flanks(P.bx, P.ex, x, n, model.fX, model);
    if (P.flankedY) flanks(P.by, P.ey, y, m, model.fY, model);
    return P;
}

}  // namespace

double extendedForwardBackward(const std::uint8_t* x, std::size_t n, const std::uint8_t* y,
                               std::size_t m, const Model& model, Counts* counts,
                               const Grid* grid, const std::atomic<bool>* stop) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const X zero{0.0, 0};
    Pass P = passOf(x, n, y, m, model, stop);

    // Rows are kept at every block-th row; a block's rows are filled again
    // from there for the backward.
    const std::size_t W = m + 1;
    std::size_t block = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n + 1))));
    if (block < 1) block = 1;
    const std::size_t blocks = (n + block) / block;
    // The forward alone keeps no rows behind it.
    const bool backward = counts || grid;
    {
        // Asked for only where the scaled passes could not vouch for a
        // pair, so checked here, against what is left now.
        varlo::StoragePlan plan("extended-range forward and backward", n, m);
        plan.add((backward ? blocks + block + 5 : 2) * W, sizeof(Cell));
        plan.require();
    }
    std::vector<Cell> checkpoints(backward ? blocks * W : 0), rows(backward ? (block + 1) * W : 0),
        roll(2 * W);
    X total = zero;
    auto endsOf = [&](std::size_t i, const Cell* r) {
        for (std::size_t j = 0; j <= m; ++j) {
            const X e = P.end(i, j);
            if (e.m == 0) continue;
            const X s = add(add(add(r[j].M, P.begin(i, j)), r[j].I), r[j].D);
            total = add(total, mul(mul(s, P.End), e));
        }
    };
    {
        Cell* cur = roll.data();
        P.forwardRow(0, nullptr, cur);
        endsOf(0, cur);
        if (backward) std::copy(cur, cur + W, checkpoints.begin());
        for (std::size_t i = 1; i <= n; ++i) {
            if (i % 16 == 0 && P.stopped()) return nan;
            Cell* up = roll.data() + ((i - 1) % 2) * W;
            cur = roll.data() + (i % 2) * W;
            P.forwardRow(i, up, cur);
            endsOf(i, cur);
            if (backward && i % block == 0)
                std::copy(cur, cur + W, checkpoints.begin() + (i / block) * W);
        }
    }
    const double logP = logOf(total);
    if (total.m == 0 || !backward) return logP;
    const X invP = inverse(total);

    // Backward rows i + 1 and i (bM, bI, bD as a Cell).
    std::vector<Cell> back(2 * W);
    Sum trans[7], emitM[kCodes * kCodes], emitI[kCodes], emitD[kCodes];
    for (std::size_t b = blocks; b-- > 0;) {
        const std::size_t from = b * block, to = std::min(n, from + block - 1);
        std::copy(checkpoints.begin() + b * W, checkpoints.begin() + (b + 1) * W, rows.begin());
        for (std::size_t i = from + 1; i <= to; ++i) {
            if (P.stopped()) return nan;
            P.forwardRow(i, rows.data() + (i - 1 - from) * W, rows.data() + (i - from) * W);
        }
        for (std::size_t i = to + 1; i-- > from;) {
            if (i % 16 == 0 && P.stopped()) return nan;
            const Cell* f = rows.data() + (i - from) * W;
            Cell* cur = back.data() + (i % 2) * W;
            const Cell* down = back.data() + ((i + 1) % 2) * W;
            if (grid && !grid->M) grid->roomFor(W);
            for (std::size_t j = m + 1; j-- > 0;) {
                const X e = mul(P.end(i, j), P.End);
                X hM = zero, hI = zero, hD = zero;
                if (i < n && j < m)
                    hM = mul(down[j + 1].M, P.eM[x[i] * kCodes + y[j]]);
                if (i < n) hI = mul(down[j].I, P.eI[x[i]]);
                if (j < m) hD = mul(cur[j + 1].D, P.eD[y[j]]);
                Cell c;
                c.M = add(add(add(mul(hM, P.MM), mul(hI, P.MI)), mul(hD, P.MD)), e);
                c.I = add(add(mul(hM, P.IM), mul(hI, P.II)), e);
                c.D = add(add(mul(hM, P.DM), mul(hD, P.DD)), e);
                cur[j] = c;
                // Posteriors and counts, each over P.
                const X ms = add(f[j].M, P.begin(i, j));
                const double pM = toDouble(mul(mul(f[j].M, c.M), invP));
                const double pI = toDouble(mul(mul(f[j].I, c.I), invP));
                const double pD = toDouble(mul(mul(f[j].D, c.D), invP));
                if (grid && grid->M) {
                    const std::size_t at = i + j * (n + 1);
                    grid->M[at] = pM;
                    grid->I[at] = pI;
                    grid->D[at] = pD;
                } else if (grid) {
                    grid->keep(i, j, pM, pI, pD);
                }
                if (!counts) continue;
                if (i >= 1 && j >= 1) emitM[x[i - 1] * kCodes + y[j - 1]].add(pM);
                if (i >= 1) emitI[x[i - 1]].add(pI);
                if (j >= 1) emitD[y[j - 1]].add(pD);
                const X hs[3] = {hM, hI, hD};
                const X vs[3] = {ms, f[j].I, f[j].D};
                const X t[7] = {P.MM, P.MI, P.MD, P.IM, P.II, P.DM, P.DD};
                // MM MI MD from M*, IM II from I, DM DD from D.
                const int from_[7] = {0, 0, 0, 1, 1, 2, 2}, to_[7] = {0, 1, 2, 0, 1, 0, 2};
                for (int k = 0; k < 7; ++k) {
                    const X h = hs[to_[k]], v = vs[from_[k]];
                    if (h.m == 0 || v.m == 0) continue;
                    trans[k].add(toDouble(mul(mul(mul(v, h), t[k]), invP)));
                }
            }
        }
    }
    if (counts) {
        Counts own;
        for (int k = 0; k < kCodes * kCodes; ++k) own.M[k] = emitM[k].value();
        for (int k = 0; k < kCodes; ++k) {
            own.I[k] = emitI[k].value();
            own.D[k] = emitD[k].value();
        }
        own.MM = trans[0].value(); own.MI = trans[1].value(); own.MD = trans[2].value();
        own.IM = trans[3].value(); own.II = trans[4].value(); own.DM = trans[5].value();
        own.DD = trans[6].value();
        counts->add(own);
    }
    return logP;
}

}  // namespace probs
}  // namespace hmm
