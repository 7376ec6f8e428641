// The lane fill of forward and backward, written once over a lane type of
// varlo/simd/ (eight doubles: one AVX-512 vector, two AVX2 vectors, or eight
// plain doubles), which each instruction-set variant instantiates in its own
// file. Each lane is one pair and gets the same operations in the same order
// either way; nothing here may call an inline function that other files
// share.
//
// Forward, row by row, with M* = M + B (Begin moves as M does), the
// emissions of I and D taken into their moves (eI(x_i) MI, eD(y_j) MD, ...,
// each product rounded once):
//   M(i,j) = eM(x_i,y_j) ((MM M*(i-1,j-1) + IM I(i-1,j-1)) + DM D(i-1,j-1))
//   I(i,j) = (eI(x_i) MI) M*(i-1,j) + (eI(x_i) II) I(i-1,j)
//   D(i,j) = (eD(y_j) MD) M*(i,j-1) + (eD(y_j) DD) D(i,j-1)
// Column 0 holds Begin in M*: 1 at (0, 0) for global, the x prefix flank
// B(i) = B(i-1) loop fX(x_i), B(0) = exit, for global-local. Local has
// Begin at every cell, B(i) PY(j) with PY y's prefix flank, and the rows
// hold M* (so that M's posterior takes B off again). The end of a global
// pair is End ((M* + I) + D)(n, m); of the flanked types Z(n) exit, with
// Z(i) = Z(i-1) loop fX(x_i) + End S(i), S(i) = ((M* + I) + D)(i, m) for
// global-local and, for local, the sum over the row of ((M* + I) + D)(i, j)
// SY(j), SY y's suffix flank (Begin's term there is the empty core).
// Backward, with hM(i+1,j+1) = eM(x_i+1,y_j+1) bM(i+1,j+1), and E the
// suffix flank (exit ... for global-local, 1 at (n, m) for global, both in
// column m only; SX(i) SY(j) at every cell for local):
//   bM(i,j) = ((MM hM + (eI(x_i+1) MI) bI(i+1,j)) + (eD(y_j+1) MD) bD(i,j+1)) + End E
//   bI(i,j) = (IM hM + (eI(x_i+1) II) bI(i+1,j)) + End E
//   bD(i,j) = (DM hM + (eD(y_j+1) DD) bD(i,j+1)) + End E
// Rows go two at a time, the second reading the first from registers; a
// row of one is filled exactly as a row of two would fill it.
// Scaling: each row is divided by 2^e through the moves that read the row
// before it, e the binary exponent of the largest value of that row (and
// of Z), except that every even row keeps the scale of the row before it
// (e = 0), so that the forward knows an odd row's and the next even row's
// scale before it fills the two; the backward's even row likewise keeps its
// odd row's scale. The exponents are summed; powers of two are exact. The
// flanked types' columns are scaled as well (see LaneProbJob::colScale):
// column j's power of two rides in its emissions of M and its moves into D,
// and I, within the column, keeps it; the backward's column j then holds
// 2^-c(j) times its value, so every product of a forward and a backward
// value is 2^c(m) times its own, as the scaled P is.
// Counts: the terms of the moves M to I and M to D (I to I and D to D for
// local), as bM, bI and bD sum them, times the forward value they leave,
// f times the term, run along a row, lane by lane, and are weighted once
// by the row's 2^(scales) / P (the same for an odd row and the even row
// below it). The posteriors f b of M add up by row and code of y (masks
// of the codes). The other moves and the emissions of I and D follow once
// a pair: a visit to a state is left once, by a move or to End, the path
// leaves Begin (counted as M) once, every base of y is emitted once, by M
// or D, and every base of x by M or I, but where it lies in a flank (at
// or above the row of Begin, below the row of End):
//   I(x_i) = ((1 - M's posterior in row i) - P(Begin in row i or below))
//            - P(End above row i),
//   MM = (occM + 1 - endM) - (MI + MD), II = occI - MI,
//   IM = (occI - endI) - II, DD = occD - MD, DM = (occD - endD) - DD,
//   D(c) = #(y = c) - sum of M(x, c) over x,
// occ the posterior occupancy of a state and end its move to End (f End E
// at column m). So global and global-local read no forward value but M*,
// and the backward's refill of a block stores M* alone. Local has Begin
// and End at every cell, and flanks of y: it sums the posteriors of I by
// row, and of D as those of M, its moves I to I and D to D, and its moves
// to End (Begin's counted with M's), and derives MI = occI - II and
// MD = occD - DD.
// The rows below the first of block lowerFrom(blocks) and those above it
// are summed apart and the two sums then added, so that two threads may
// share a batch (one the lower rows, one the upper) and give the same bits.
// The backward sums each row's share of the bound of kCertifiedLoss from
// the largest values of its forward and backward rows; the forward alone
// runs a backward of its own for it, with no sums and no forward values.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <type_traits>

#include <varlo/simd/target.h>

#include "probs_lanes.h"

namespace hmm {
namespace probs {
namespace {

constexpr std::size_t L = kProbLanes;

// eM of a row, Codes the codes of seq1 that the batch may hold. Where the
// lane type looks a table up in one instruction: lane k reads the profile
// of its own code of x, in masked loads of each code's profile (a gather is
// slower); a lane past its pair has no code, and reads 0. Where every code
// is A, C, G or T, eM comes from a table of 16 at 4 x + y; x is 16 past a
// lane's rows and y 16 past its columns, so that the index reaches 16
// there, and the lane reads 0. Elsewhere, a gather by the offsets of each
// lane's profile.
template <class Lanes, int Codes, bool Lookup = Lanes::kTableLookup>
struct RowEmissions {
    using V = typename Lanes::V;
    using Index = typename Lanes::Index;
    const double* profile;
    std::size_t stride;
    typename Lanes::Mask lanes[Codes == 4 ? 1 : Codes];
    typename Lanes::Table table;
    Index row;
    const long long* col;
    // The columns' powers of two, which the table lacks (global-local).
    const double* scale;

    VARLO_SIMD_INLINE static RowEmissions of(const LaneProbJob& job, std::size_t i) {
        RowEmissions r;
        r.profile = job.profile;
        r.stride = (job.M + 2) * L;
        if (Codes == 4) {
            r.table = Lanes::table(job.table);
            r.row = Lanes::loadIndex(job.rowIndex + i * L);
            r.col = job.colIndex;
            r.scale = job.colScale;
            return r;
        }
        const Index codes = Lanes::widen(job.code1 + i * L);
#pragma GCC unroll 16
        for (int c = 0; c < Codes; ++c) r.lanes[c] = Lanes::equal(codes, Lanes::splatIndex(c));
        return r;
    }
    // Scaled: the column's power of two, multiplied in as the profile holds it.
    VARLO_SIMD_INLINE V at(std::size_t b, bool scaled) const {
        if (Codes == 4) {
            const Index at4 = Lanes::addIndex(row, Lanes::loadIndex(col + b));
            const V e = Lanes::zeroUnless(Lanes::less(at4, Lanes::splatIndex(16)),
                                          Lanes::lookup(table, at4));
            return scaled ? e * Lanes::load(scale + b) : e;
        }
        V v = Lanes::splat(0.0);
#pragma GCC unroll 16
        for (int c = 0; c < Codes; ++c)
            v = Lanes::loadWhere(lanes[c], v, profile + c * stride + b);
        return v;
    }
};
template <class Lanes, int Codes>
struct RowEmissions<Lanes, Codes, false> {
    const double* profile;
    typename Lanes::Index off;
    VARLO_SIMD_INLINE static RowEmissions of(const LaneProbJob& job, std::size_t i) {
        return RowEmissions{job.profile, Lanes::loadIndex(job.rowOff + i * L)};
    }
    VARLO_SIMD_INLINE typename Lanes::V at(std::size_t b, bool) const {
        return Lanes::gather(profile + b, off);
    }
};

// The codes of seq2 at a column, for sums by code (Codes of them) and End:
// where the lane type looks a table up in one instruction and every code is
// a base, compared in registers, else read from the masks of the batch.
// Column b / 8 is at b.
template <class Lanes, int Codes, bool Compare = Lanes::kTableLookup && Codes == 4>
struct ColumnCodes {
    using V = typename Lanes::V;
    const long long* codes;
    typename Lanes::Index last;
    explicit ColumnCodes(const LaneProbJob& job)
        : codes(job.colIndex), last(Lanes::loadIndex(job.last)) {}
    // acc + v in the lanes whose y at b has code c.
    VARLO_SIMD_INLINE V addIf(const V& acc, std::size_t b, int c, const V& v) const {
        const typename Lanes::Mask is = Lanes::equal(Lanes::loadIndex(codes + b), Lanes::splatIndex(c));
        return Lanes::addWhere(is, acc, v);
    }
    // End E times tEnd in the lanes whose last column is j, else 0.
    VARLO_SIMD_INLINE V endAt(std::size_t j, std::size_t, const V& tEnd) const {
        const typename Lanes::Mask ends =
            Lanes::equal(last, Lanes::splatIndex(static_cast<long long>(j)));
        return Lanes::zeroUnless(ends, tEnd);
    }
};
template <class Lanes, int Codes>
struct ColumnCodes<Lanes, Codes, false> {
    using V = typename Lanes::V;
    const std::uint64_t* mask;
    std::size_t stride;
    const double* colEnd;
    explicit ColumnCodes(const LaneProbJob& job)
        : mask(job.codeMask), stride((job.M + 2) * L), colEnd(job.colEnd) {}
    VARLO_SIMD_INLINE V addIf(const V& acc, std::size_t b, int c, const V& v) const {
        return acc + Lanes::andBits(v, mask + b + c * stride);
    }
    VARLO_SIMD_INLINE V endAt(std::size_t, std::size_t b, const V& tEnd) const {
        return Lanes::load(colEnd + b) * tEnd;
    }
};

// The largest value of a scaled row is brought to 2^kBias, not to 1, in the
// forward and in the backward: the values far below it, and the products of
// the two, then stay clear of the subnormal range, which costs a hundred
// times more a step, while a product of the two is at most about 2^800.
// Every scale is a power of two, so the counts change only where a value
// would have fallen below the smallest normal double, and the
// log-likelihood in its last bits, where its power of two is split off.
constexpr int kBias = 400;
// An end this far (in binary orders) below the largest value of its row
// sends its pair on before the backward: the paths to it may dip further
// below their rows' largest on the way, in the backward too, and the bound
// of kCertifiedLoss would not keep it. (With the end 1200 orders down, a
// global pair's log-likelihood was exact but its expected counts 1e-5
// off.) The bound decides for every other pair.
constexpr int kEndRange = 900;

// 2^e, built from its bits where it is normal.
inline double power2(int e) {
    if (e < -1022 || e > 1023) return std::ldexp(1.0, e);
    const std::uint64_t b = static_cast<std::uint64_t>(e + 1023) << 52;
    double r;
    std::memcpy(&r, &b, sizeof r);
    return r;
}

// The rows of M*, I and D of one row of the batch, each (M + 2) * 8 doubles.
struct Row {
    double *M, *I, *D;
};
constexpr int kStoreM = 1, kStoreI = 2, kStoreD = 4, kStoreAll = 7;

inline Row rowAt(double* base, std::size_t slot, std::size_t W) {
    double* a = base + slot * 3 * W;
    return Row{a, a + W, a + 2 * W};
}

template <int Codes2, bool Local>
void finishLaneCounts(LaneProbJob& job);

// The passes of one batch in named parts: the forward, which keeps what the
// backward reads, and the backward block by block from the last, each block
// filled again from its checkpoint. Codes1 and Codes2: the codes of seq1
// and of seq2 that the batch may hold (4 where all are A, C, G or T).
// Local: Begin at every cell, B = bx colBy (bx the row's x prefix flank),
// held in M* as the rows keep it, and End at every cell, each row's sum
// of ((M* + I) + D) colSy (colSy the y suffix flank) gathered in `ends`.
template <class Lanes, int Codes1, int Codes2, bool Scaled, bool Local>
struct LanePasses {
    using V = typename Lanes::V;
    using Emissions = RowEmissions<Lanes, Codes1>;
    using Codes = ColumnCodes<Lanes, Codes2>;
    static constexpr int codes2 = Codes2;

    LaneProbJob& job;
    const Model& p;
    const std::size_t N, M, W, block;
    // Flanks on x: global-local, and local.
    const bool gl;
    const std::size_t blocks;  // rows 0..N
    // In scratch, as laneScratchDoubles() counts them.
    double *bxRow, *rolling, *checkpoints, *blockRows, *back, *rollI, *rollD, *endFw;
    double *postM, *postBegin, *postEnd;
    int *e, *T, *fE;
    // The lane loops once a row work on arrays, loaded into a vector once.
    alignas(64) double Z[L] = {}, endValue[L] = {};
    int endScale[L];
    V begin;
    // The columns that end a lane's pair, ascending, each once (at most
    // eight, so that the backward adds End at those alone, from the right),
    // and where lane k's is among them.
    std::size_t endCols[L], endCount = 0, endSlot[L];
    // The values of a row that is not stored at those columns.
    alignas(64) double endValues[L * 3 * L];
    // The rows of the last block are written where the backward reads them,
    // so that it need not fill them again; the others roll in three rows.
    std::size_t lastFrom;
    // The lanes whose passes are bounded: those with counts, or without,
    // every pair that the forward kept.
    bool bounded[L];
    double inverse[L];
    // The sums of the lower or the upper rows (S) of what the counts take
    // directly and what the others follow from (see Counts above): the
    // posteriors by row and code of y go into S's counts once a row, and
    // those of M by code of y into byY.
    std::size_t lower;
    LaneSums* S;
    alignas(64) double ex[L] = {};  // E of column m: exit ... in the row's backward scale
    int U[L];                       // backward scale of row i + 1
    int eBack[L];                   // exponent of backward row i + 1

    explicit LanePasses(LaneProbJob& j)
        : job(j), p(*j.p), N(j.N), M(j.M), W((j.M + 2) * L), block(j.block), gl(j.p->type != Type::Global),
          blocks((N + block) / block) {
        bxRow = job.scratch;  // (N + 1) * 8
        rolling = bxRow + (N + 1) * L;  // 3 rows
        checkpoints = rolling + 3 * 3 * W;  // blocks - 1 rows
        blockRows = checkpoints + (blocks - 1) * 3 * W;  // block + 1 rows
        // The forward alone has no checkpoints or block: its backward, for the
        // bound alone, rolls in the 3 rows after the forward's.
        back = job.wantCounts ? blockRows + (block + 1) * 3 * W : checkpoints;  // 3 rows
        // Global and global-local: the refill's rows of I and D, which the
        // backward does not read (3 rows of each), and each row's M*, I and D in
        // the last column of each lane's pair, for its moves to End (3 (N + 1) * 8).
        rollI = back + 3 * 3 * W;
        rollD = rollI + 3 * W;
        endFw = rollD + 3 * W;
        postM = job.posteriors;
        postBegin = postM + (N + 1) * L;
        postEnd = postBegin + (N + 1) * L;
        e = job.exponent;  // (N + 1) * 8
        T = e + (N + 1) * L;  // (N + 1) * 8
        fE = T + (N + 1) * L;  // (N + 1) * 8
        alignas(64) double at[L];
        for (std::size_t k = 0; k < L; ++k) {
            at[k] = job.n[k] > 0 ? (gl ? p.exit : 1.0) : 0.0;
            endScale[k] = 0;
        }
        begin = Lanes::load(at);
        for (std::size_t k = 0; k < L; ++k) {
            if (job.last[k] < 0) continue;
            std::size_t q = 0;
            while (q < endCount && endCols[q] < job.m[k]) ++q;
            if (q < endCount && endCols[q] == job.m[k]) continue;
            for (std::size_t r = endCount++; r > q; --r) endCols[r] = endCols[r - 1];
            endCols[q] = job.m[k];
        }
        for (std::size_t k = 0; k < L; ++k) {
            endSlot[k] = 0;
            while (endSlot[k] < endCount && endCols[endSlot[k]] != job.m[k]) ++endSlot[k];
        }
        lastFrom = job.wantCounts ? (blocks - 1) * block : N + 1;
    }

    // The ends of lane k in row i (scale T of the row); Z joins the largest,
    // whose exponent is kept for the bound on what underflow may have cost
    // (see kCertifiedLoss).
    // For Local, rowEnds holds the row's sum of them (but End). The row's
    // values are in cur, or where it is not stored, in endValues.
    void ends(std::size_t i, const Row& cur, const V& f, V& big, const V& rowEnds,
              bool stored = true) {
        alignas(64) double b[L], fk[L], re[L];
        Lanes::store(b, big);
        Lanes::store(fk, f);
        Lanes::store(re, rowEnds);
        for (std::size_t k = 0; k < L; ++k) {
            if (i > job.n[k]) continue;
            double v[3] = {0, 0, 0};
            if (!Local && stored) {
                const std::size_t c = job.m[k] * L + k;
                v[0] = cur.M[c];
                v[1] = cur.I[c];
                v[2] = cur.D[c];
            } else if (!Local) {
                const double* from = endValues + endSlot[k] * 3 * L + k;
                v[0] = from[0];
                v[1] = from[L];
                v[2] = from[2 * L];
            }
            const double s = Local ? p.End * re[k] : p.End * ((v[0] + v[1]) + v[2]);
            if (!Local && job.wantCounts) std::memcpy(endFw + (i * L + k) * 3, v, sizeof v);
            if (gl) {
                const double z = i == 0 ? s : Z[k] * job.rowLx[i * L + k] * fk[k] + s;
                Z[k] = z;
                if (z > b[k]) b[k] = z;
                if (i == job.n[k]) endValue[k] = z * p.exit;
            } else if (i == job.n[k]) {
                endValue[k] = s;
            }
            if (i == job.n[k]) {
                endScale[k] = T[i * L + k];
                // The end far below the largest value of its row: paths to it
                // may have fallen below the smallest double on the way, so
                // the lane's result is not to be kept.
                const double end = gl ? Z[k] : s;
                job.kept[k] = !(end < std::ldexp(b[k] > s ? b[k] : s, -kEndRange));
            }
        }
        for (std::size_t k = 0; k < L; ++k) fE[i * L + k] = exponentOf(b[k]);
        big = Lanes::load(b);
    }
    // Row i's scale from its largest value, big as ends() leaves it (whose
    // exponent it has kept), and the factor that it gives.
    V scaleOf(std::size_t i, const V& big) {
        alignas(64) double b[L];
        Lanes::store(b, big);
        for (std::size_t k = 0; k < L; ++k) e[i * L + k] = fE[i * L + k] - (b[k] > 0 ? kBias : 0);
        return factor(i);
    }
    V factor(std::size_t i) const {
        alignas(64) double f[L];
        for (std::size_t k = 0; k < L; ++k) f[k] = power2(-e[i * L + k]);
        return Lanes::load(f);
    }
    V nextBegin(std::size_t i, const V& bx, const V& f) const {
        return gl ? bx * Lanes::load(job.rowLx + i * L) * f : Lanes::splat(0.0);
    }
    Row rowOf(std::size_t i) const {
        return i >= lastFrom ? rowAt(blockRows, i - lastFrom + 1, W) : rowAt(rolling, i % 3, W);
    }

    // A row being filled: its moves scaled by f, its emissions of M, where
    // it goes, its largest value so far and its values at column j - 1;
    // for Local, its Begin bx and the sum of its ends.
    struct Filling {
        V MM, IM, DM, MI, II;
        Emissions em;
        double *M, *I, *D;
        const double *by, *sy;
        V big{}, m{}, i{}, d{}, bx{}, ends{};
    };
    Filling filling(std::size_t i, const Row& to, const V& f) const {
        const V eI = Lanes::load(job.rowEI + i * L);
        return Filling{Lanes::splat(p.MM) * f,        Lanes::splat(p.IM) * f,
                       Lanes::splat(p.DM) * f,        (Lanes::splat(p.MI) * eI) * f,
                       (Lanes::splat(p.II) * eI) * f, Emissions::of(job, i),
                       to.M, to.I, to.D, job.colBy, job.colSy};
    }
    // Column 0 of row r: Begin (bx, times colBy of column 0 for Local), and
    // I from the row above (M* and I).
    static void first(Filling& r, const V& bx, const V& upM, const V& upI) {
        const V I0 = r.MI * upM + r.II * upI;
        const V B = Local ? bx * Lanes::load(r.by) : bx;
        Lanes::store(r.M, B);
        Lanes::store(r.I, I0);
        Lanes::store(r.D, Lanes::splat(0.0));
        r.big = Lanes::max(B, I0);
        r.m = B;
        r.i = I0;
        r.d = Lanes::splat(0.0);
        r.bx = bx;
        if (Local) r.ends = ((B + I0) + Lanes::splat(0.0)) * Lanes::load(r.sy);
    }
    // Cell j (at b) of row r from the row above at j - 1 (dM, dI, dD) and at
    // j (uM, uI), and r's own D at j - 1; with Largest, the row's largest
    // value so far too. Lifts: column j carries a power of two. Stores says
    // which values go to memory (kStoreM, kStoreI, kStoreD); the others
    // stay in registers.
    template <bool Largest, bool Lifts, int Stores = kStoreAll>
    static void cell(Filling& r, std::size_t b, const V& cMD, const V& cDD, const V& dM,
                     const V& dI, const V& dD, const V& uM, const V& uI) {
        V Mv = r.em.at(b, Lifts) * ((r.MM * dM + r.IM * dI) + r.DM * dD);
        const V Iv = r.MI * uM + r.II * uI;
        const V Dv = cMD * r.m + cDD * r.d;
        if (Local) {
            Mv = Mv + r.bx * Lanes::load(r.by + b);
            r.ends += ((Mv + Iv) + Dv) * Lanes::load(r.sy + b);
        }
        if (Stores & kStoreM) Lanes::store(r.M + b, Mv);
        if (Stores & kStoreI) Lanes::store(r.I + b, Iv);
        if (Stores & kStoreD) Lanes::store(r.D + b, Dv);
        if (Largest) r.big = Lanes::max(r.big, Lanes::max(Mv, Lanes::max(Iv, Dv)));
        r.m = Mv;
        r.i = Iv;
        r.d = Dv;
    }
    // Forward row i (>= 1) into cur from up, scaled by f; bx is Begin of
    // the row (column 0); big is the largest value of the row. With Two,
    // row i + 1 too, into next, scaled by f2 (known before row i is), with
    // Begin bx2 and largest value big2: it reads row i from registers, and
    // the two rows' chains of D run side by side. The largest values, which
    // take a fifth of a cell's operations, are found only where asked for
    // (Largest1, Largest2), and are 0 elsewhere. Stores1 and Stores2 say
    // which values of each row go to memory. A row i stored not at all
    // keeps its values M*, I and D at the columns endCols (ascending,
    // endCount of them) in endValues, 3 vectors a column.
    template <bool Two, bool Largest1 = true, bool Largest2 = true, int Stores1 = kStoreAll,
              int Stores2 = kStoreAll>
    void forwardRows(std::size_t i, const Row& up, const Row& cur, const Row& next, const V& f,
                     const V& f2, const V& bx, const V& bx2, V& big, V& big2, V& ends,
                     V& ends2, const std::size_t* endCols = nullptr, std::size_t endCount = 0,
                     double* endValues = nullptr) const {
        Filling r1 = filling(i, cur, f), r2 = Two ? filling(i + 1, next, f2) : r1;
        // Locals, since the vector stores may alias anything.
        const double *colMD = job.colMD, *colDD = job.colDD;
        const double *uM = up.M, *uI = up.I, *uD = up.D;
        const std::size_t cols = M;
        V upM = Lanes::load(uM), upI = Lanes::load(uI), upD = Lanes::load(uD);
        first(r1, bx, upM, upI);
        if (Two) first(r2, bx2, r1.m, r1.i);
        std::size_t nextEnd = 0;
        auto column = [&](std::size_t j, auto lifts) __attribute__((always_inline)) {
            constexpr bool Lifts = decltype(lifts)::value;
            const std::size_t b = j * L;
            const V nM = Lanes::load(uM + b), nI = Lanes::load(uI + b), nD = Lanes::load(uD + b);
            const V cMD = Lanes::load(colMD + b), cDD = Lanes::load(colDD + b);
            const V m1 = r1.m, i1 = r1.i, d1 = r1.d;
            cell<Largest1, Lifts, Stores1>(r1, b, cMD, cDD, upM, upI, upD, nM, nI);
            if (Stores1 == 0 && nextEnd < endCount && endCols[nextEnd] == j) {
                double* to = endValues + nextEnd * 3 * L;
                Lanes::store(to, r1.m);
                Lanes::store(to + L, r1.i);
                Lanes::store(to + 2 * L, r1.d);
                ++nextEnd;
            }
            if (Two) cell<Largest2, Lifts, Stores2>(r2, b, cMD, cDD, m1, i1, d1, r1.m, r1.i);
            upM = nM;
            upI = nI;
            upD = nD;
        };
        for (std::size_t j = 1; j <= cols; ++j) {
            if (Scaled && j % kLiftEvery == 0)
                column(j, std::true_type());
            else
                column(j, std::false_type());
        }
        big = r1.big;
        big2 = r2.big;
        ends = r1.ends;
        ends2 = r2.ends;
    }

    template <bool Largest = true>
    V forwardRow(std::size_t i, const Row& up, const Row& cur, const V& f, const V& bx,
                 V& ends) const {
        V big, unused, unusedEnds;
        forwardRows<false, Largest, Largest>(i, up, cur, cur, f, f, bx, bx, big, unused, ends,
                                             unusedEnds);
        return big;
    }

    // Row 0 as any other row, from a row of 0 in slot 0 of blockRows, which
    // neither the forward nor block 0's refill holds a row in: Begin at
    // (0, 0) (for Local, at every column), then D along the row.
    template <bool Largest>
    V firstRow(const Row& to, V& rowEnds) {
        const Row zero = rowAt(blockRows, 0, W);
        std::memset(zero.M, 0, 3 * W * sizeof(double));
        return forwardRow<Largest>(0, zero, to, Lanes::splat(1.0), begin, rowEnds);
    }

    // The forward, row by row; false where it is stopped.
    bool forward() {
        const Row r0 = rowOf(0);
        for (std::size_t k = 0; k < L; ++k) T[k] = 0;
        V rowEnds;
        V big = firstRow<true>(r0, rowEnds);
        Lanes::store(bxRow, begin);
        ends(0, r0, Lanes::splat(1.0), big, rowEnds);
        // Even rows keep the scale of the row before them (exponent 0; row
        // 0 none), so that each odd row's scale, and with it the next even
        // row's, is known before the odd row is filled.
        for (std::size_t k = 0; k < L; ++k) e[k] = 0;
        V f = Lanes::splat(1.0), bx = begin;
        // The last row of each block but the last starts the next.
        auto checkpoint = [&](std::size_t i, const Row& cur) {
            if (job.wantCounts && (i + 1) % block == 0 && i < N)
                std::memcpy(checkpoints + ((i + 1) / block - 1) * 3 * W, cur.M,
                            3 * W * sizeof(double));
        };
        checkpoint(0, r0);
        // Rows two at a time from row 2: an even row and the odd row after
        // it, which it gives the scale 1.
        const V one = Lanes::splat(1.0);
        for (std::size_t i = 1; i <= N; i += i == 1 ? 1 : 2) {
            if (i % 16 < 2 && laneStopped(job.stop)) return false;
            for (std::size_t k = 0; k < L; ++k) T[i * L + k] = T[(i - 1) * L + k] + e[(i - 1) * L + k];
            const Row up = rowOf(i - 1), cur = rowOf(i);
            bx = nextBegin(i, bx, f);
            Lanes::store(bxRow + i * L, bx);
            if (i == N || i == 1) {
                V bigI = forwardRow(i, up, cur, f, bx, rowEnds);
                ends(i, cur, f, bigI, rowEnds);
                f = scaleOf(i, bigI);
                checkpoint(i, cur);
                continue;
            }
            for (std::size_t k = 0; k < L; ++k) {
                e[i * L + k] = 0;
                T[(i + 1) * L + k] = T[i * L + k];
            }
            const Row next = rowOf(i + 1);
            const V bx2 = nextBegin(i + 1, bx, one);
            Lanes::store(bxRow + (i + 1) * L, bx2);
            V bigI, bigI2, rowEnds2;
            // The first row's largest value serves the test of a lane whose
            // pair ends there and the bound on underflow; the second's gives
            // the scale too. Only the backward reads the first row from
            // memory, in the last block (even rows are no checkpoints: blocks
            // hold even numbers of rows), so elsewhere it is not stored.
            const bool stored = i >= lastFrom;
            if (stored)
                forwardRows<true>(i, up, cur, next, f, one, bx, bx2, bigI, bigI2, rowEnds,
                                  rowEnds2);
            else
                forwardRows<true, true, true, 0>(i, up, cur, next, f, one, bx, bx2, bigI, bigI2,
                                                 rowEnds, rowEnds2, endCols, endCount, endValues);
            ends(i, cur, f, bigI, rowEnds, stored);
            ends(i + 1, next, one, bigI2, rowEnds2);
            f = scaleOf(i + 1, bigI2);
            bx = bx2;
            checkpoint(i + 1, next);
        }
        return true;
    }

    // The log-likelihoods, and the lanes that the backward bounds; false
    // where there is none.
    bool keep() {
        for (std::size_t k = 0; k < L; ++k)
            job.logLik[k] = job.n[k] == 0 ? 0.0
                                          : std::log(endValue[k]) +
                                                static_cast<double>(endScale[k] - job.endShift[k]) *
                                                    kLog2;
        bool any = false;
        for (std::size_t k = 0; k < L; ++k) {
            const double v = endValue[k];
            // A pair of probability 0 has no expected counts; but an end of 0
            // may be paths lost below the smallest double, so the pair is done
            // again where its passes can tell.
            const bool finite = v > 0 && v <= DBL_MAX;
            if (job.n[k] > 0 && !finite) job.kept[k] = false;
            if (!(job.n[k] > 0 && finite && job.kept[k])) job.counts[k] = nullptr;
            bounded[k] = job.wantCounts ? job.counts[k] != nullptr : job.n[k] > 0 && job.kept[k];
            inverse[k] = bounded[k] ? 1.0 / v : 0.0;
            any = any || bounded[k];
        }
        return any;
    }

    // One row of the backward (i, reading row i + 1 from the back rows),
    // or with Two the rows i and i - 1, row i - 1 reading row i from
    // registers; each row's moves, End and emissions of the counts.
    // For Local, End at every cell (tE), the row's forward Begin bx (to
    // take B off M*), the moves to End from M*, I and D, and D's
    // emissions by code of y, which the bases of y no longer give.
    struct BackRow {
        V MM, IM, DM, MI, II, tEnd;
        Emissions em;
        V bDn, bM, bI, bD, tMI, tMD, tII, tDD, tE;
        V rowI, accM[codes2];
        V bx, endM, endI, endD, accD[Local ? codes2 : 1], begin;
    };
    // What the cells read of the columns, copied into backRows()' locals:
    // the vector stores may alias anything that the passes hold.
    struct Columns {
        const double *MD, *DD, *by, *sy;
        Codes codes;
    };
    // The backward of cell (i, j) of row r from the values below it (hM's
    // backward, and I's at (i + 1, j)), each move's term kept for the
    // counts; the row's D is read only along the row, from bDn.
    template <class Lift>
    VARLO_SIMD_INLINE static void cell(BackRow& r, const Columns& col, std::size_t j,
                                       const V& below, const V& nI, bool endsHere, Lift lifts) {
        constexpr bool Lifts = decltype(lifts)::value;
        const std::size_t b1 = j * L;
        const V hM = r.em.at(b1 + L, Lifts) * below;
        r.tMI = r.MI * nI;
        r.tMD = Lanes::load(col.MD + b1 + L) * r.bDn;
        r.tII = r.II * nI;
        r.tDD = Lanes::load(col.DD + b1 + L) * r.bDn;
        V bM = (r.MM * hM + r.tMI) + r.tMD;
        V bI = r.IM * hM + r.tII;
        V bD = r.DM * hM + r.tDD;
        if (Local) {
            const V tE = r.tEnd * Lanes::load(col.sy + b1);
            bM = bM + tE;
            bI = bI + tE;
            bD = bD + tE;
            r.tE = tE;
        } else if (endsHere) {
            // Only the last column of a pair ends it; elsewhere End adds 0.
            const V tE = col.codes.endAt(j, b1, r.tEnd);
            bM = bM + tE;
            bI = bI + tE;
            bD = bD + tE;
        }
        r.bM = bM;
        r.bI = bI;
        r.bD = bD;
        r.bDn = bD;
    }
    // The sums of a cell (j >= 1) of row r with its forward values at b1.
    VARLO_SIMD_INLINE static void cellSums(BackRow& r, const Columns& col, const Row& fw,
                                           std::size_t b1, V* acc) {
        // Global and global-local read no forward value but M: their moves
        // M to I and M to D are summed from M, and the posteriors of I
        // follow from those of M by row.
        const V fM = Lanes::load(fw.M + b1);
        const V fI = Local ? Lanes::load(fw.I + b1) : Lanes::splat(0.0), fD = Local ? Lanes::load(fw.D + b1) : Lanes::splat(0.0);
        if (Local) {
            acc[0] += fI * r.tII;
            acc[1] += fD * r.tDD;
            r.rowI += fI * r.bI;
        } else {
            acc[0] += fM * r.tMI;
            acc[1] += fM * r.tMD;
        }
        // Row 0 holds no M or I but Begin at column 0: its sums add 0.
        const V pM = Local ? (fM - r.bx * Lanes::load(col.by + b1)) * r.bM : fM * r.bM;
#pragma GCC unroll 16
        for (int c = 0; c < codes2; ++c) r.accM[c] = col.codes.addIf(r.accM[c], b1, c, pM);
        if (Local) {
            r.endM += fM * r.tE;
            r.endI += fI * r.tE;
            r.endD += fD * r.tE;
            const V pD = fD * r.bD;
#pragma GCC unroll 16
            for (int c = 0; c < codes2; ++c) r.accD[c] = col.codes.addIf(r.accD[c], b1, c, pD);
        }
    }
    // Column 0: Begin (in M) and I, emitting no base of y.
    VARLO_SIMD_INLINE static void cellSums0(BackRow& r, const Row& fw, V* acc) {
        const V fM = Lanes::load(fw.M);
        if (Local) {
            const V fI = Lanes::load(fw.I);
            acc[0] += fI * r.tII;
            r.rowI += fI * r.bI;
            r.endM += fM * r.tE;
            r.endI += fI * r.tE;
        } else {
            acc[0] += fM * r.tMI;
            acc[1] += fM * r.tMD;
            r.begin = fM * r.bM;
        }
    }
    // Row i's moves (scaled by g) and End, and E of column m for it.
    void rowOfBack(BackRow& r, std::size_t i, const double* g) {
        for (std::size_t k = 0; k < L; ++k) {
            double x = 0;
            if (i == job.n[k])
                x = gl ? p.exit : 1.0;
            else if (i < job.n[k] && gl)
                x = ex[k] * job.rowLx[(i + 1) * L + k] * g[k];
            ex[k] = x;
        }
        const V gv = Lanes::load(g);
        // Row i + 1's emissions of I folded into its moves.
        const V eI1 = Lanes::load(job.rowEI + (i + 1) * L);
        r.MM = Lanes::splat(p.MM) * gv;
        r.IM = Lanes::splat(p.IM) * gv;
        r.DM = Lanes::splat(p.DM) * gv;
        r.MI = (Lanes::splat(p.MI) * eI1) * gv;
        r.II = (Lanes::splat(p.II) * eI1) * gv;
        r.tEnd = Lanes::splat(p.End) * Lanes::load(ex);
        r.em = Emissions::of(job, i + 1);
        r.bDn = Lanes::splat(0.0);
        r.rowI = r.begin = Lanes::splat(0.0);
        for (int c = 0; c < codes2; ++c) r.accM[c] = Lanes::splat(0.0);
        r.tE = Lanes::splat(0.0);
        r.bx = Lanes::load(bxRow + i * L);
        r.endM = r.endI = r.endD = Lanes::splat(0.0);
        for (V& a : r.accD) a = Lanes::splat(0.0);
    }
    // Row i's emissions and moves to End into the lane's counts.
    void emit(const BackRow& r, std::size_t i, const double* wk) {
        alignas(64) double sumM[codes2][L], sumI[L], te[L], sumD[Local ? codes2 : 1][L],
            sumEnd[3][L], bg[L];
        for (int c = 0; c < codes2; ++c) Lanes::store(sumM[c], r.accM[c]);
        Lanes::store(sumI, r.rowI);
        Lanes::store(bg, r.begin);
        Lanes::store(te, r.tEnd * Lanes::load(wk));
        if (Local) {
            for (int c = 0; c < codes2; ++c) Lanes::store(sumD[c], r.accD[c]);
            Lanes::store(sumEnd[0], r.endM);
            Lanes::store(sumEnd[1], r.endI);
            Lanes::store(sumEnd[2], r.endD);
        }
        for (std::size_t k = 0; k < L; ++k) {
            if (i > job.n[k] || !job.counts[k]) continue;
            Counts& out = S->counts[k];
            if (Local) {
                for (int s = 0; s < 3; ++s) S->toEnd[s][k] += sumEnd[s][k] * wk[k];
                for (int c = 0; c < codes2; ++c) {
                    const double v = sumD[c][k] * wk[k];
                    out.D[c] += v;
                    S->occ[2][k] += v;
                }
            } else {
                // The moves to End of the lane's last column.
                const double* at = endFw + (i * L + k) * 3;
                const double e[3] = {at[0] * te[k], at[1] * te[k], at[2] * te[k]};
                for (int s = 0; s < 3; ++s) S->toEnd[s][k] += e[s];
                postBegin[i * L + k] = bg[k] * wk[k];
                postEnd[i * L + k] = (e[0] + e[1]) + e[2];
            }
            if (i == 0) continue;
            const int x = job.code1[i * L + k];
            if (Local) {
                const double vI = sumI[k] * wk[k];
                out.I[x] += vI;
                S->occ[1][k] += vI;
            }
            double row = 0;
            for (int c = 0; c < codes2; ++c) {
                const double v = sumM[c][k] * wk[k];
                out.M[x * kCodes + c] += v;
                S->occ[0][k] += v;
                S->byY[k][c] += v;
                row += v;
            }
            if (!Local) postM[i * L + k] = row;
        }
    }
    // Without Sums, the backward values alone (of rows that another thread
    // sums).
    // With Bound (as with Sums), each row's share of the bound.
    template <class TwoRows, class WithSums, class WithBound>
    void backRows(std::size_t i, std::size_t from, TwoRows two, WithSums sums, WithBound bound) {
        constexpr bool Two = decltype(two)::value, Sums = decltype(sums)::value;
        constexpr bool Bound = Sums || decltype(bound)::value;
        const Row f = rowAt(Sums ? blockRows : back, Sums ? i - from + 1 : 0, W);
        const Row f2 = Two && Sums ? rowAt(blockRows, i - from, W) : f;
        const Row down = rowAt(back, (i + 1) % 3, W);
        // The row that the next rows read: i - 1 with Two, else i.
        const Row cur = rowAt(back, (Two ? i - 1 : i) % 3, W);
        alignas(64) double gk[L], wk[L], one[L];
        for (std::size_t k = 0; k < L; ++k) {
            const int Ui = U[k] + eBack[k];
            gk[k] = power2(-eBack[k]);
            wk[k] = power2(T[i * L + k] + Ui - endScale[k]) * inverse[k];
            U[k] = Ui;
            one[k] = 1.0;
        }
        BackRow r1, r2;
        rowOfBack(r1, i, gk);
        if (Two) rowOfBack(r2, i - 1, one);
        V acc[2] = {};
        // big: the largest of the row the next rows read (i - 1 with Two);
        // with Two and Sums, big1 that of row i.
        V big = Lanes::splat(0.0), big1 = Lanes::splat(0.0), above = Lanes::splat(0.0);
        // Locals, since the vector stores may alias anything.
        const double *dM = down.M, *dI = down.I;
        double *cM = cur.M, *cI = cur.I;
        const Columns col{job.colMD, job.colDD, job.colBy, job.colSy, Codes(job)};
        // The columns that end a pair still to the left of j, from the right.
        std::size_t left = endCount;
        // Column j reads the emissions of column j + 1; column 0 (Zeroth)
        // ends no pair.
        auto column = [&](std::size_t j, auto lifts, auto zeroth) __attribute__((always_inline)) {
            constexpr bool Zeroth = decltype(zeroth)::value;
            const std::size_t b1 = j * L;
            const bool endsHere = !Zeroth && left > 0 && endCols[left - 1] == j;
            left -= endsHere;
            auto sums = [&](BackRow& r, const Row& fw) __attribute__((always_inline)) {
                if (Sums && Zeroth) cellSums0(r, fw, acc);
                if (Sums && !Zeroth) cellSums(r, col, fw, b1, acc);
            };
            cell(r1, col, j, Lanes::load(dM + b1 + L), Lanes::load(dI + b1), endsHere, lifts);
            sums(r1, f);
            BackRow& last = Two ? r2 : r1;
            if (Two) {
                if (Bound) big1 = Lanes::max(big1, Lanes::max(r1.bM, Lanes::max(r1.bI, r1.bD)));
                cell(r2, col, j, above, r1.bI, endsHere, lifts);
                above = r1.bM;
                sums(r2, f2);
            }
            Lanes::store(cM + b1, last.bM);
            Lanes::store(cI + b1, last.bI);
            big = Lanes::max(big, Lanes::max(last.bM, Lanes::max(last.bI, last.bD)));
        };
        constexpr std::false_type no{};
        for (std::size_t j = M; j >= 1; --j) {
            if (Scaled && (j + 1) % kLiftEvery == 0)
                column(j, std::true_type(), no);
            else
                column(j, no, no);
        }
        static_assert(kLiftEvery > 1, "column 1 carries no power of two");
        column(0, no, std::true_type());
        // Column M + 1 stays 0 for the row above.
        alignas(64) double bk[L], bk1[L];
        Lanes::store(bk, big);
        Lanes::store(bk1, big1);
        for (std::size_t k = 0; k < L; ++k) eBack[k] = exponentOf(bk[k]) - (bk[k] > 0 ? kBias : 0);
        if (!Bound) return;
        // Each row's share of the bound (see kCertifiedLoss): its cells
        // times 2^-1069, times the row's weight and 2^(e + 1), e the
        // larger of the exponents of its forward and backward largest.
        auto add = [&](std::size_t k, std::size_t row, double largest) {
            if (row > job.n[k]) return;
            const int x = exponentOf(largest), y = fE[row * L + k];
            S->loss[k] += static_cast<double>(job.m[k] + 1) *
                          std::ldexp(wk[k], (x > y ? x : y) + 1 - 1069);
        };
        for (std::size_t k = 0; k < L; ++k) {
            if (!bounded[k]) continue;
            add(k, i, Two ? bk1[k] : bk[k]);
            if (Two) add(k, i - 1, bk[k]);
        }
        if (!Sums) return;
        const V w = Lanes::load(wk);
        for (int t = 0; t < 2; ++t) Lanes::store(S->moves[t], Lanes::load(S->moves[t]) + acc[t] * w);
        emit(r1, i, wk);
        if (Two) emit(r2, i - 1, wk);
    }
    // Rows two at a time where the upper is odd (block and from are even):
    // the lower keeps the upper's backward scale, so that the two share
    // their weight, and reads the upper from registers.
    template <class WithSums, class WithBound>
    void backBlock(std::size_t from, std::size_t to, WithSums sums, WithBound bound) {
        for (std::size_t i = to + 1; i-- > from;) {
            if (i % 2 == 1 && i > from) {
                backRows(i, from, std::true_type(), sums, bound);
                --i;
            } else {
                backRows(i, from, std::false_type(), sums, bound);
            }
        }
    }

    // Block b's forward rows, from its checkpoint; false where it is stopped.
    bool refill(std::size_t b, std::size_t from, std::size_t to) {
        // Slot s of blockRows holds row from - 1 + s; the last block's rows
        // are there from the forward.
        if (b == 0) {
            V unused;
            firstRow<false>(rowAt(blockRows, 1, W), unused);
        } else {
            std::memcpy(rowAt(blockRows, 0, W).M, checkpoints + (b - 1) * 3 * W,
                        3 * W * sizeof(double));
        }
        const std::size_t start = b == 0 ? 1 : from;
        // Global and global-local: I and D roll apart from the block, row
        // i's at i % 3, and the first row of two keeps them in registers,
        // so that the block's rows, which outgrow the caches for long
        // pairs, take only what the backward reads.
        auto refillRow = [&](std::size_t i) {
            Row r = rowAt(blockRows, i - from + 1, W);
            if (!Local) {
                r.I = rollI + (i % 3) * W;
                r.D = rollD + (i % 3) * W;
            }
            return r;
        };
        constexpr int firstStores = Local ? kStoreAll : kStoreM;
        for (std::size_t i = start; i <= to; i += 2) {
            if (laneStopped(job.stop)) return false;
            const Row up = i > start ? refillRow(i - 1) : rowAt(blockRows, i - from, W);
            const Row cur = refillRow(i);
            // The scales are known: no largest values.
            if (i == to) {
                V unused;
                forwardRow<false>(i, up, cur, factor(i - 1), Lanes::load(bxRow + i * L), unused);
                break;
            }
            V big, big2, unused, unused2;
            forwardRows<true, false, false, firstStores>(
                i, up, cur, refillRow(i + 1), factor(i - 1), factor(i), Lanes::load(bxRow + i * L),
                Lanes::load(bxRow + (i + 1) * L), big, big2, unused, unused2);
        }
        return true;
    }

    // Backward, block by block from the last, each block's forward rows
    // filled again from its checkpoint.
    void backward() {
        lower = lowerFrom(blocks);
        if (job.part != kUpperRows) job.sums[0] = LaneSums{};
        if (job.part != kLowerRows) job.sums[1] = LaneSums{};
        S = job.sums;
        std::memset(back, 0, 3 * 3 * W * sizeof(double));
        for (std::size_t k = 0; k < L; ++k) U[k] = eBack[k] = 0;
        if (!job.wantCounts) {
            // The forward alone: the backward values only, for the bound.
            backBlock(0, N, std::false_type(), std::true_type());
            for (std::size_t k = 0; k < L; ++k)
                if (bounded[k] && !(S->loss[k] <= kCertifiedLoss)) job.kept[k] = false;
            return;
        }
        for (std::size_t b = blocks; b-- > 0;) {
            if (b < lower && job.part == kLowerRows) break;
            const std::size_t from = b * block, to = from + block - 1 < N ? from + block - 1 : N;
            S = job.sums + (b < lower ? 1 : 0);
            if (b >= lower && job.part == kUpperRows) {
                if (laneStopped(job.stop)) return;
                backBlock(from, to, std::false_type(), std::false_type());
                continue;
            }
            if (b + 1 < blocks && !refill(b, from, to)) return;
            backBlock(from, to, std::true_type(), std::false_type());
        }
        if (job.part == kAllRows) finishLaneCounts<Codes2, Local>(job);
    }
};

template <class Lanes, int Codes1, int Codes2, bool Scaled, bool Local>
void fillProbLanesOf(LaneProbJob& job) {
    if (job.part == kFinish) {
        finishLaneCounts<Codes2, Local>(job);
        return;
    }
    LanePasses<Lanes, Codes1, Codes2, Scaled, Local> passes(job);
    if (passes.forward() && passes.keep()) passes.backward();
}

// The counts of a batch from the sums of its lower and its upper rows.
template <int Codes2, bool Local>
void finishLaneCounts(LaneProbJob& job) {
    const LaneSums &lo = job.sums[0], &up = job.sums[1];
    const std::size_t N = job.N;
    double* postM = job.posteriors;
    double* postBegin = postM + (N + 1) * L;
    const double* postEnd = postBegin + (N + 1) * L;
    for (std::size_t k = 0; k < L; ++k) {
        // A lane whose passes may have lost more than the bound allows gives
        // no counts here: its pair is done again.
        if (job.counts[k] && !(lo.loss[k] + up.loss[k] <= kCertifiedLoss)) {
            job.kept[k] = false;
            job.counts[k] = nullptr;
        }
        Counts* out = job.counts[k];
        if (!out) continue;
        double occ[3], toEnd[3];
        for (int s = 0; s < 3; ++s) {
            occ[s] = lo.occ[s][k] + up.occ[s][k];
            toEnd[s] = lo.toEnd[s][k] + up.toEnd[s][k];
        }
        const double sums[2] = {lo.moves[0][k] + up.moves[0][k], lo.moves[1][k] + up.moves[1][k]};
        out->add(lo.counts[k]);
        out->add(up.counts[k]);
        if (!Local) {
            // Base i of x is emitted by M or I unless Begin comes at row i or
            // below, or End above it.
            double below = 0;
            for (std::size_t i = job.n[k]; i >= 1; --i) {
                below += postBegin[i * L + k];
                postBegin[i * L + k] = below;
            }
            double above = postEnd[k];
            for (std::size_t i = 1; i <= job.n[k]; ++i) {
                const double vI = ((1.0 - postM[i * L + k]) - postBegin[i * L + k]) - above;
                above += postEnd[i * L + k];
                out->I[job.code1[i * L + k]] += vI;
                occ[1] += vI;
            }
            double bases[kCodes] = {};
            for (std::size_t j = 1; j <= job.m[k]; ++j) bases[job.code2[j * L + k]] += 1;
            for (int c = 0; c < Codes2; ++c) {
                const double v = bases[c] - (lo.byY[k][c] + up.byY[k][c]);
                out->D[c] += v;
                occ[2] += v;
            }
        }
        // Every visit to I or D is entered once, from M (Begin counted as M)
        // or from itself, and every visit to a state is left once, by a move
        // or to End, and the path leaves Begin once: the moves that are not
        // summed follow.
        const double MI = Local ? occ[1] - sums[0] : sums[0];
        const double II = Local ? sums[0] : occ[1] - MI;
        const double MD = Local ? occ[2] - sums[1] : sums[1];
        const double DD = Local ? sums[1] : occ[2] - MD;
        out->MI += MI;
        out->MD += MD;
        out->II += II;
        out->DD += DD;
        out->MM += ((occ[0] + 1.0) - toEnd[0]) - (MI + MD);
        out->IM += (occ[1] - toEnd[1]) - II;
        out->DM += (occ[2] - toEnd[2]) - DD;
    }
}

template <class Lanes>
void fillProbLanes(LaneProbJob& job) {
    // Only the table of the bases lacks the columns' scale; the profile
    // holds it.
    if (job.p->type == Type::Local && job.bases)
        fillProbLanesOf<Lanes, 4, 4, true, true>(job);
    else if (job.p->type == Type::Local)
        fillProbLanesOf<Lanes, kCodes, kCodes, false, true>(job);
    else if (job.bases && job.scaled)
        fillProbLanesOf<Lanes, 4, 4, true, false>(job);
    else if (job.bases)
        fillProbLanesOf<Lanes, 4, 4, false, false>(job);
    else
        fillProbLanesOf<Lanes, kCodes, kCodes, false, false>(job);
}

}  // namespace
}  // namespace probs
}  // namespace hmm
