// Forward and backward passes over the anti-diagonals of the grid.
//
// Cell (i, j) lies on diagonal d = i + j. M reads diagonal d - 2 and I and D
// read d - 1, so the cells of a diagonal are independent of each other and
// the loop over them has no chain of dependent operations. A diagonal is
// held as an array indexed by i, with room for i = -1 and i = n + 1; the
// entries just outside a diagonal's cells are kept 0, so that reads from
// outside the grid give probability 0 and the loop needs no tests.
//
// Scaling: every diagonal is divided by 2^e, e the binary exponent of its
// largest value, and the exponents are summed. Dividing by a power of two
// is exact, but a diagonal's largest value need not lie near the cells
// that its paths take (for a pair of 1 to 10, thousands of binary orders
// away), so values there may still fall below the smallest double. The
// backward bounds what that may have cost (kCertifiedLoss, probs.h), and a
// pair past the bound is done again by extendedForwardBackward().
//
// The recursions, and the order of their sums, are written above the fills
// of a diagonal in probs_diagonals_impl.h.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <varlo/simd/dispatch.h>

#include "probs_diagonals.h"
#include "probs_extended.h"
#include "probs.h"

namespace hmm {
namespace probs {

void Counts::add(const Counts& o) {
    MM += o.MM; MI += o.MI; MD += o.MD; IM += o.IM; II += o.II; DM += o.DM; DD += o.DD;
    for (int k = 0; k < kCodes * kCodes; ++k) M[k] += o.M[k];
    for (int k = 0; k < kCodes; ++k) {
        I[k] += o.I[k];
        D[k] += o.D[k];
    }
}

bool Counts::finite() const {
    double sum = MM + MI + MD + IM + II + DM + DD;
    for (int k = 0; k < kCodes * kCodes; ++k) sum += M[k];
    for (int k = 0; k < kCodes; ++k) sum += I[k] + D[k];
    // A sum of finite values that is not finite holds an Inf or a NaN, or
    // values too large for a count.
    return std::isfinite(sum);
}

namespace {

// The fills of the call's kernel (the tests choose one to check the others).
const DiagonalFills& fillsOf(varlo::Kernel kernel) {
    static const DiagonalFills avx512 = diagonalsAvx512(), avx2 = diagonalsAvx2(),
                               portable = diagonalsPortable();
    return *varlo::simd::pick(kernel, &avx512, &avx2, &portable);
}

inline bool stopped(const Prepared& P, std::size_t d) {
    return d % 64 == 0 && P.stop && P.stop->load(std::memory_order_relaxed);
}

// The arrays along x of the rows from first - 1 on, row i at index
// i + 1 - first, with P's pointers at them.
void layRows(Prepared& P, Workspace& w, std::size_t first) {
    const Model& model = *P.p;
    const std::size_t width = P.width, stride = P.stride;
    w.x.resize(width);
    w.ex.resize(width);
    w.xAt.resize(width);
    w.lx.resize(width);
    if (P.bases) w.xRow.resize(width);
    const bool flank = model.type != Type::Global;
    for (std::size_t b = 0; b < width; ++b) {
        // Row first - 1 is -1 (wrapped) in the first window; nothing reads it.
        const std::size_t i = first + b - 1;
        const bool inside = i >= 1 && i <= P.n;
        const std::uint8_t c = inside ? P.seq1[i - 1] : 0;
        w.x[b] = c;
        w.ex[b] = model.eI[c];
        w.xAt[b] = static_cast<long long>(c * stride + i);
        w.lx[b] = flank && inside ? model.loop * model.fX[c] : 0.0;
        if (P.bases) w.xRow[b] = 4 * c;
    }
    const std::ptrdiff_t at = 1 - static_cast<std::ptrdiff_t>(first);
    P.first = first;
    P.x = w.x.data() + at;
    P.ex = w.ex.data() + at;
    P.xAt = w.xAt.data() + at;
    P.lx = w.lx.data() + at;
    P.xRow = P.bases ? w.xRow.data() + at : nullptr;
}

// The arrays along y of positions yFirst on (column j at m + 1 - j), each
// position p at index p - yFirst, with P's pointers at them.
void layColumns(Prepared& P, Workspace& w, std::size_t yFirst) {
    const Model& model = *P.p;
    const std::size_t stride = P.stride, m = P.m;
    w.profile.resize(static_cast<std::size_t>(kCodes) * stride);
    w.ey.resize(stride);
    w.ly.resize(stride);
    if (P.bases) w.yCol.resize(stride);
    const bool flank = model.type == Type::Local;
    for (std::size_t b = 0; b < stride; ++b) {
        // Columns m + 1 .. 0, then the room past them.
        const std::size_t p = yFirst + b, j = m + 1 - p;
        const bool held = p <= m + 1, inside = held && j >= 1 && j <= m;
        const std::uint8_t c = inside ? P.seq2[j - 1] : 0;
        for (int k = 0; k < kCodes; ++k)
            w.profile[k * stride + b] = held ? model.eM[k * kCodes + c] : 0.0;
        w.ey[b] = held ? model.eD[c] : 0.0;
        w.ly[b] = flank && inside ? model.loop * model.fY[c] : 0.0;
        if (P.bases) w.yCol[b] = c;
    }
    const std::ptrdiff_t at = -static_cast<std::ptrdiff_t>(yFirst);
    P.yFirst = yFirst;
    P.profile = w.profile.data();
    P.ey = w.ey.data() + at;
    P.ly = w.ly.data() + at;
    P.yCol = P.bases ? w.yCol.data() + at : nullptr;
}

// A pair made ready, holding `width` rows along x and `stride` positions
// along y, from the first of each.
Prepared prepare(const std::uint8_t* x, std::size_t n, const std::uint8_t* y, std::size_t m,
                 const Model& model, Workspace& w, const std::atomic<bool>* stop,
                 std::size_t width, std::size_t stride) {
    w.y.assign(m + 2, 0);
    std::memcpy(w.y.data() + 1, y, m);
    Prepared r;
    auto base = [](std::uint8_t c) { return c < 4; };
    r.bases = std::all_of(x, x + n, base) && std::all_of(y, y + m, base);
    if (r.bases)
        for (int c = 0; c < 16; ++c) r.table[c] = model.eM[c / 4 * kCodes + c % 4];
    r.seq1 = x;
    r.seq2 = y;
    r.y = w.y.data();
    r.n = n;
    r.m = m;
    r.D = n + m;
    r.width = width;
    r.stride = stride;
    r.p = &model;
    r.local = model.type == Type::Local;
    r.stop = stop;
    r.fills = &fillsOf(model.kernel);
    layColumns(r, w, 0);
    layRows(r, w, 0);
    return r;
}

// Diagonal 0, the cell (0, 0): Begin with nothing emitted.
template <bool Local>
double forwardStart(const Prepared& P, const Diag& cur, double& tail) {
    const Model& p = *P.p;
    const double begin = p.type == Type::Global ? 1.0 : p.type == Type::Local ? p.exit * p.exit : p.exit;
    for (double* a : {cur.M, cur.I, cur.D}) a[-1] = a[0] = a[1] = 0;
    if (Local) {
        cur.B[-1] = cur.B[1] = cur.Z[-1] = cur.Z[1] = 0;
        cur.B[0] = begin;
        cur.Z[0] = p.End * begin;
        // Row n is row 0 only for an empty x, which never comes here.
        tail = 0;
        return std::max(begin, cur.Z[0]);
    }
    cur.M[0] = begin;
    tail = 0;
    return begin;
}


inline Diag diagAt(double* base, std::size_t slot, std::size_t states, std::size_t width,
                   std::size_t first = 0) {
    double* a = base + slot * states * width + 1 - static_cast<std::ptrdiff_t>(first);
    Diag r;
    r.M = a;
    r.I = a + width;
    r.D = a + 2 * width;
    r.B = states > 3 ? a + 3 * width : nullptr;
    r.Z = states > 4 ? a + 4 * width : nullptr;
    return r;
}

// The forward pass over diagonals from..to, the rolling slots (d % 3)
// holding diagonals from - 1 and from - 2 on entry; slide(d) is called
// before each diagonal, to move P's window where it has one, and keep(d,
// diag) after it. The exponent of each diagonal is read from `exponent`,
// and first written there where writeExponents is set.
template <bool Local, class Keep, class Slide>
bool forwardRange(const Prepared& P, double* rolling, std::size_t from, std::size_t to,
                  int* exponent, bool writeExponents, double& tail, Keep keep, Slide slide) {
    const std::size_t states = Local ? 5 : 3;
    for (std::size_t d = from; d <= to; ++d) {
        if (stopped(P, d)) return false;
        slide(d);
        const Diag cur = diagAt(rolling, d % 3, states, P.width, P.first);
        double largest;
        if (d == 0) {
            largest = forwardStart<Local>(P, cur, tail);
        } else {
            const Diag p1 = diagAt(rolling, (d + 2) % 3, states, P.width, P.first);
            const Diag p2 = diagAt(rolling, (d + 1) % 3, states, P.width, P.first);
            const int e1 = exponent[d - 1], e2 = d >= 2 ? exponent[d - 2] : 0;
            largest = P.fills->forward[Local](P, d, cur, p1, p2, e1, e1 + e2, tail);
        }
        if (writeExponents) exponent[d] = exponentOf(largest);
        keep(d, cur);
    }
    return true;
}
template <bool Local, class Keep>
bool forwardRange(const Prepared& P, double* rolling, std::size_t from, std::size_t to,
                  int* exponent, bool writeExponents, double& tail, Keep keep) {
    return forwardRange<Local>(P, rolling, from, to, exponent, writeExponents, tail, keep,
                               [](std::size_t) {});
}

// Moves the window of P and of the rolling diagonals (slots of `states`
// arrays of P.width each) to start at row first - 1, keeping the values of
// the rows both windows hold; rows new to it hold 0.
void moveWindow(Prepared& P, Workspace& w, double* rolling, std::size_t states,
                std::size_t first) {
    const std::size_t width = P.width;
    for (std::size_t a = 0; a < 3 * states; ++a) {
        double* row = rolling + a * width;
        if (first > P.first) {
            const std::size_t by = first - P.first;
            std::memmove(row, row + by, (width - by) * sizeof(double));
            std::fill(row + width - by, row + width, 0.0);
        } else {
            const std::size_t by = P.first - first;
            std::memmove(row + by, row, (width - by) * sizeof(double));
            std::fill(row, row + by, 0.0);
        }
    }
    layRows(P, w, first);
}

inline double endOf(const Model& p, double tail) {
    return p.type == Type::Global ? tail : tail * p.exit;
}

// A pair whose scaled passes do not vouch for their result.
double extended(const Prepared& P, Counts* counts, const Grid* grid) {
    // The pass given up on may have kept cells already; every cell is
    // written again.
    if (grid && !grid->M) grid->kept->clear();
    return extendedForwardBackward(P.seq1, P.n, P.seq2, P.m, *P.p, counts, grid, P.stop);
}

// A cell's share of the bound of kCertifiedLoss (probs.h): 2^-1069
// 2^(e + 1) / last, with 2^(S(d) + F(d) - S(D)) and the larger of its
// diagonal's two exponents summed in e. A term below 2^-1073 is left out:
// all of them add to less than 1e-300.
inline double lossWeight(long e, double last) {
    int le = 0;
    const double r = 1.0 / std::frexp(last, &le);
    const long k = e + 1 - 1069 - le;
    if (k > 4000) return std::numeric_limits<double>::infinity();
    if (k < -4000) return 0.0;
    return std::ldexp(r, static_cast<int>(k));
}

// The forward alone, and the backward, without sums, for the bound of
// kCertifiedLoss on what underflow may have cost P.
template <bool Local>
double logLikelihoodOf(const Prepared& prepared, Workspace& w) {
    Prepared P = prepared;
    const std::size_t states = Local ? 5 : 3, D = P.D, width = P.width, n = P.n, m = P.m;
    w.rolling.assign(3 * states * width + 3 * 4 * width, 0.0);
    w.exponent.assign(D + 1, 0);
    double* const fwd = w.rolling.data();
    double* const bwd = fwd + 3 * states * width;
    // A window holds the rows first - 1 .. first + width - 2 and the
    // positions yFirst .. yFirst + stride - 1; a diagonal's fill touches
    // rows low - 1 .. high + kPast and positions m - d + low .. m + 1 - d +
    // high + kPast, and the diagonals it reads no others. As d grows both
    // ends of the rows go up and both ends of the positions down. A window
    // of all rows, or of all positions, never moves.
    const std::size_t stride = P.stride;
    auto rowsTop = [&](std::size_t d) { return high(d, n) + kPast + 2; };
    auto columnsLow = [&](std::size_t d) { return m - d + low(d, m); };
    auto columnsTop = [&](std::size_t d) { return m + 2 - d + high(d, n) + kPast; };
    auto below = [](std::size_t top, std::size_t size) { return top > size ? top - size : 0; };
    auto up = [&](std::size_t d) {
        if (rowsTop(d) > P.first + width) moveWindow(P, w, fwd, states, low(d, m));
        if (columnsLow(d) < P.yFirst) layColumns(P, w, below(columnsTop(d), stride));
    };
    auto down = [&](std::size_t d) {
        if (low(d, m) < P.first) moveWindow(P, w, bwd, 4, below(rowsTop(d), width));
        if (columnsTop(d) > P.yFirst + stride) layColumns(P, w, columnsLow(d));
    };
    if (P.yFirst != below(columnsTop(0), stride)) layColumns(P, w, below(columnsTop(0), stride));
    double tail = 0;
    long sum = 0;
    if (!forwardRange<Local>(P, fwd, 0, D, w.exponent.data(), true, tail,
                             [&](std::size_t d, const Diag&) {
                                 if (d < D) sum += w.exponent[d];
                             },
                             up))
        return std::numeric_limits<double>::quiet_NaN();
    const double last = endOf(*P.p, tail);
    const double logP = std::log(last) + static_cast<double>(sum) * kLog2;
    if (!(last > 0) || !std::isfinite(logP)) return extended(P, nullptr, nullptr);
    if (P.first != below(rowsTop(D), width)) layRows(P, w, below(rowsTop(D), width));
    if (P.yFirst != 0) layColumns(P, w, 0);
    const BackwardDiag backward = P.fills->backward[Local][0];
    // S(d) - S(D) and F(d), as forwardBackwardOf() keeps them.
    long toEnd = 0, F = 0;
    int s1 = 0, s2 = 0;
    double backTail = 0, loss = 0;
    for (std::size_t d = D + 1; d-- > 0;) {
        if (stopped(P, d)) return std::numeric_limits<double>::quiet_NaN();
        down(d);
        const Diag cur = diagAt(bwd, d % 3, 4, width, P.first);
        const Diag q1 = diagAt(bwd, (d + 1) % 3, 4, width, P.first);
        const Diag q2 = diagAt(bwd, (d + 2) % 3, 4, width, P.first);
        if (d < D) {
            F += s1;
            toEnd -= w.exponent[d];
        }
        const double largest = backward(P, d, cur, q1, q2, s1, s1 + s2, backTail, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
        const int e = exponentOf(largest);
        loss += static_cast<double>(high(d, P.n) - low(d, P.m) + 1) *
                lossWeight(toEnd + F + std::max(w.exponent[d], e), last);
        s2 = s1;
        s1 = e;
    }
    return loss <= kCertifiedLoss ? logP : extended(P, nullptr, nullptr);
}

// Diagonals are kept in blocks: all in one where the forward values of
// every cell fit in storeBytes, else about sqrt(n + m) blocks of about
// sqrt(n + m) diagonals, each filled again from a checkpoint of the two
// diagonals before it.
struct Plan {
    std::size_t block, blocks, storeStates, rollStates;
};

Plan planOf(std::size_t n, std::size_t m, bool local, std::size_t storeBytes) {
    Plan r;
    const std::size_t D = n + m;
    r.storeStates = local ? 4 : 3;
    r.rollStates = local ? 5 : 3;
    const double full = static_cast<double>(n + 1) * (m + 1) * r.storeStates * sizeof(double);
    if (full <= static_cast<double>(storeBytes)) {
        r.block = D + 1;
    } else {
        r.block = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(D + 1))));
        if (r.block < 2) r.block = 2;
    }
    r.blocks = (D + r.block) / r.block;
    return r;
}

// The posteriors of diagonal d, its forward values (fM, fI, fD, from the
// diagonal's first cell) times its backward values cur times w0: summed by
// row and code of y into rows (M, then D, by code, then I; unless null),
// and into the grid where there is one.
template <bool Local>
inline void posteriorsOf(const Prepared& P, std::size_t d, const Diag& cur, const double* fM,
                         const double* fI, const double* fD, double w0, double* rows,
                         const Grid* grid) {
    const std::size_t n = P.n, lo = low(d, P.m), hi = high(d, n);
    double* rowM = rows;
    double* rowD = rows + kCodes * (n + 1);
    double* rowI = rowD + kCodes * (n + 1);
    const bool dense = grid && grid->M;
    if (grid && !dense) grid->roomFor(hi + 1 - lo);
    // The cells of a diagonal are in rows of their own, so these sums
    // by row have no chain from cell to cell.
    for (std::size_t i = lo; i <= hi; ++i) {
        const std::size_t j = d - i, k = i - lo;
        // Outside the local type, column 0 holds Begin where M is.
        const double fm = (!Local && j == 0) ? 0.0 : fM[k];
        const double pM = fm * cur.M[i] * w0;
        const double pI = fI[k] * cur.I[i] * w0;
        const double pD = fD[k] * cur.D[i] * w0;
        if (rows) {
            rowM[i * kCodes + P.y[j]] += pM;
            rowI[i] += pI;
            rowD[i * kCodes + P.y[j]] += pD;
        }
        if (dense) {
            const std::size_t cell = i + j * (n + 1);
            grid->M[cell] = pM;
            grid->I[cell] = pI;
            grid->D[cell] = pD;
        } else if (grid) {
            grid->keep(i, j, pM, pI, pD);
        }
    }
}

// The pair's counts from the posteriors by row (as posteriorsOf() sums
// them) and the moves (MM, MI, MD, IM, II, DM, DD), added to counts where
// all are finite.
bool addCounts(const Prepared& P, const double* rows, const double* trans, Counts& counts) {
    const std::size_t n = P.n;
    const double* rowM = rows;
    const double* rowD = rows + kCodes * (n + 1);
    const double* rowI = rowD + kCodes * (n + 1);
    // On the stack: no store to them can alias the rows.
    Counts own;
    for (std::size_t i = 0; i <= n; ++i) {
        for (int c = 0; c < kCodes; ++c) {
            own.M[P.x[i] * kCodes + c] += rowM[i * kCodes + c];
            own.D[c] += rowD[i * kCodes + c];
        }
        own.I[P.x[i]] += rowI[i];
    }
    own.MM = trans[0]; own.MI = trans[1]; own.MD = trans[2]; own.IM = trans[3];
    own.II = trans[4]; own.DM = trans[5]; own.DD = trans[6];
    if (!own.finite()) return false;
    counts.add(own);
    return true;
}

template <bool Local>
double forwardBackwardOf(const Prepared& P, Workspace& w, Counts* counts, const Grid* grid,
                         std::size_t storeBytes) {
    const Model& p = *P.p;
    const std::size_t n = P.n, m = P.m, D = P.D, width = P.width;
    const Plan plan = planOf(n, m, Local, storeBytes);
    const std::size_t fs = plan.rollStates, ss = plan.storeStates;
    // Rolling slots: forward, then backward (M, I, D and E).
    w.rolling.assign(3 * fs * width + 3 * 4 * width, 0.0);
    double* fwd = w.rolling.data();
    double* bwd = fwd + 3 * fs * width;
    w.exponent.assign(D + 1, 0);
    w.backExponent.assign(D + 1, 0);
    w.scaleSum.assign(2 * (D + 3), 0);
    long* S = w.scaleSum.data();         // S_d: forward values are f_d 2^-S_d
    long* F = S + D + 3;                 // F_d: backward values are b_d 2^-F_d
    std::size_t largestBlock = 0;
    for (std::size_t b = 0; b < plan.blocks; ++b) {
        std::size_t cells = 0;
        for (std::size_t d = b * plan.block; d <= std::min(D, (b + 1) * plan.block - 1); ++d)
            cells += high(d, n) - low(d, m) + 1;
        largestBlock = std::max(largestBlock, cells);
    }
    // The fills read kPast past a diagonal's values.
    w.store.resize(largestBlock * ss + kPast);
    w.offset.resize(std::min(plan.block, D + 1));
    const std::size_t ckSize = 2 * fs * width + 1;
    w.checkpoints.resize(plan.blocks > 1 ? (plan.blocks - 1) * ckSize : 0);

    std::size_t first = 0;
    auto storeDiag = [&](std::size_t d, const Diag& cur) {
        const std::size_t lo = low(d, m), len = high(d, n) - lo + 1;
        double* s = w.store.data() + w.offset[d - first];
        std::memcpy(s, cur.M + lo, len * sizeof(double));
        std::memcpy(s + largestBlock, cur.I + lo, len * sizeof(double));
        std::memcpy(s + 2 * largestBlock, cur.D + lo, len * sizeof(double));
        if (Local) std::memcpy(s + 3 * largestBlock, cur.B + lo, len * sizeof(double));
    };
    auto setOffsets = [&](std::size_t from, std::size_t to) {
        first = from;
        std::size_t at = 0;
        for (std::size_t d = from; d <= to; ++d) {
            w.offset[d - from] = at;
            at += high(d, n) - low(d, m) + 1;
        }
    };
    double tail = 0;
    if (plan.blocks == 1) setOffsets(0, D);
    const double stoppedValue = std::numeric_limits<double>::quiet_NaN();
    const bool whole = forwardRange<Local>(P, fwd, 0, D, w.exponent.data(), true, tail,
                        [&](std::size_t d, const Diag& cur) {
                            if (plan.blocks == 1) {
                                storeDiag(d, cur);
                                return;
                            }
                            // Diagonals b - 2 and b - 1 of each later block start b.
                            const std::size_t next = (d / plan.block + 1) * plan.block;
                            if (next > D || d + 2 < next) return;
                            double* ck = w.checkpoints.data() + (next / plan.block - 1) * ckSize;
                            const std::size_t which = next - 1 - d;  // 0 for b - 1
                            std::memcpy(ck + which * fs * width, cur.M - 1,
                                        fs * width * sizeof(double));
                            if (which == 0) ck[2 * fs * width] = tail;
                        });
    if (!whole) return stoppedValue;
    for (std::size_t d = 1; d <= D; ++d) S[d] = S[d - 1] + w.exponent[d - 1];
    const double last = endOf(p, tail);
    const double logP = std::log(last) + static_cast<double>(S[D]) * kLog2;
    if (!counts && !grid) return logP;
    // An end of 0 may be paths lost below the smallest double.
    if (!(last > 0) || !std::isfinite(logP)) return extended(P, counts, grid);

    const BackwardDiag backward = P.fills->backward[Local][counts != nullptr];
    double trans[7] = {0, 0, 0, 0, 0, 0, 0};
    // Posteriors summed by row and code of y: M, then D; I by row.
    if (counts) w.rows.assign((2 * kCodes + 1) * (n + 1), 0.0);
    double* rowM = w.rows.data();
    double backTail = 0;
    // The bound on what the values lost below the smallest double may have
    // moved any posterior, count or P (see kCertifiedLoss).
    double loss = 0;
    for (std::size_t bl = plan.blocks; bl-- > 0;) {
        const std::size_t from = bl * plan.block, to = std::min(D, from + plan.block - 1);
        if (plan.blocks > 1) {
            setOffsets(from, to);
            std::fill(fwd, fwd + 3 * fs * width, 0.0);
            double t = 0;
            if (from > 0) {
                const double* ck = w.checkpoints.data() + (bl - 1) * ckSize;
                std::memcpy(fwd + ((from - 1) % 3) * fs * width, ck, fs * width * sizeof(double));
                std::memcpy(fwd + ((from - 2) % 3) * fs * width, ck + fs * width,
                            fs * width * sizeof(double));
                t = ck[2 * fs * width];
            }
            if (!forwardRange<Local>(P, fwd, from, to, w.exponent.data(), false, t, storeDiag))
                return stoppedValue;
        }
        for (std::size_t d = to + 1; d-- > from;) {
            if (stopped(P, d)) return stoppedValue;
            const Diag cur = diagAt(bwd, d % 3, 4, width);
            const Diag q1 = diagAt(bwd, (d + 1) % 3, 4, width);
            const Diag q2 = diagAt(bwd, (d + 2) % 3, 4, width);
            const std::size_t lo = low(d, m), hi = high(d, n);
            const double* fM = w.store.data() + w.offset[d - first];
            const double* fI = fM + largestBlock;
            const double* fD = fM + 2 * largestBlock;
            const double* fB = Local ? fM + 3 * largestBlock : nullptr;
            const int s1 = d + 1 <= D ? w.backExponent[d + 1] : 0;
            const int s2 = s1 + (d + 2 <= D ? w.backExponent[d + 2] : 0);
            F[d] = d == D ? 0 : F[d + 1] + s1;
            double sums[7] = {0, 0, 0, 0, 0, 0, 0};
            const double largest = backward(P, d, cur, q1, q2, s1, s2, backTail, fM, fI, fD,
                                            fB, sums);
            w.backExponent[d] = exponentOf(largest);
            // Posteriors: forward times backward over P.
            const long base = S[d] - S[D];
            const double w0 = std::ldexp(1.0, static_cast<int>(base + F[d])) / last;
            // Each value of a diagonal is at most a few times the largest of
            // the one before it, so a product of two is far below 2^100: a
            // weight up to 2^900 cannot overflow what it multiplies.
            if (!(w0 <= 0x1p900)) return extended(P, counts, grid);
            loss += static_cast<double>(hi - lo + 1) *
                    lossWeight(base + F[d] + std::max(w.exponent[d], w.backExponent[d]), last);
            posteriorsOf<Local>(P, d, cur, fM, fI, fD, w0, counts ? rowM : nullptr, grid);
            if (counts && d < D) {
                const double w1 = std::ldexp(1.0, static_cast<int>(base + F[d + 1])) / last;
                if (!(w1 <= 0x1p900)) return extended(P, counts, grid);
                trans[1] += p.MI * sums[1] * w1;
                trans[2] += p.MD * sums[2] * w1;
                trans[4] += p.II * sums[4] * w1;
                trans[6] += p.DD * sums[6] * w1;
                if (d + 2 <= D) {
                    const double w2 = std::ldexp(1.0, static_cast<int>(base + F[d + 2])) / last;
                    if (!(w2 <= 0x1p900)) return extended(P, counts, grid);
                    trans[0] += p.MM * sums[0] * w2;
                    trans[3] += p.IM * sums[3] * w2;
                    trans[5] += p.DM * sums[5] * w2;
                }
            }
        }
    }
    if (!(loss <= kCertifiedLoss)) return extended(P, counts, grid);
    if (counts && !addCounts(P, rowM, trans, *counts)) return extended(P, counts, grid);
    return logP;
}

}  // namespace

double logLikelihood(const std::uint8_t* x, std::size_t n, const std::uint8_t* y, std::size_t m,
                     const Model& model, Workspace& work, const std::atomic<bool>* stop) {
    const Prepared P =
        prepare(x, n, y, m, model, work, stop, windowRows(n, m), windowColumns(n, m));
    return P.local ? logLikelihoodOf<true>(P, work) : logLikelihoodOf<false>(P, work);
}

double forwardBackward(const std::uint8_t* x, std::size_t n, const std::uint8_t* y,
                       std::size_t m, const Model& model, Workspace& work, Counts* counts,
                       const Grid* grid, std::size_t storeBytes,
                       const std::atomic<bool>* stop) {
    const Prepared P = prepare(x, n, y, m, model, work, stop, n + 3 + kPast, m + 2 + kPast);
    return P.local ? forwardBackwardOf<true>(P, work, counts, grid, storeBytes)
                   : forwardBackwardOf<false>(P, work, counts, grid, storeBytes);
}

}  // namespace probs
}  // namespace hmm
