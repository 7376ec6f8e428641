// The Viterbi fill of up to kLanes pairs at once, one pair per lane, written
// once over a lane type of varlo/simd/, which each instruction-set variant
// instantiates in its own file. Nothing here may call an inline function
// shared with other files, since a variant file is compiled for
// instructions the others cannot assume.
#ifndef VARLOHMM_LANES_H
#define VARLOHMM_LANES_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <varlo/simd/target.h>

#include "engine_model.h"

namespace hmm {

constexpr std::size_t kLanes = 8;

// Planes of a cell's pointer word, kLanes bits each, bit plane * kLanes + k
// for lane k. TM(i, j) is M where P and Q are set, I where only Q is and D
// where Q is not; TI and TD are set where they come from M; Begin is set
// where the Begin state holds M at the cell.
enum Plane : unsigned { kP = 0, kQ = 1, kTI = 2, kTD = 3, kBegin = 4 };
using PointerWord = std::uint64_t;

// One batch on a grid of rows 0..N and columns 0..M, lane k holding a pair
// of n[k] x m[k] cells; a lane's cells beyond its own are filled with the
// stand-in code 0 and never feed the cells of its pair. Lane arrays hold
// kLanes values per row or column, lane k of row i at i * kLanes + k.
struct LaneJob {
    std::size_t N, M;
    std::size_t n[kLanes], m[kLanes];
    const Model* model;
    // codes of seq1 and seq2 (0 past a lane's end), eI of row i and eD of
    // column j. These and the flanks are written by the batch, read by the
    // fill.
    std::uint8_t *code1, *code2;
    double *rowEI, *colED;
    // profile[k] + c1 * (M + 1) + j: eM(c1, code of column j) of lane k.
    const double* profile[kLanes];
    // The flanks. Local: Begin B(i, j) = rowB[i] + colB[j] and End
    // E(i, j) = rowE[i] + colE[j], NaN past a lane's end, so that no cell
    // outside the pair ends a path. Global-local: B(i, 0) = rowB[i] and
    // E(i, m) = rowE[i]. Unread for global.
    double *rowB, *colB, *rowE, *colE;
    // Scratch of 9 * (M + 1) * kLanes doubles: VM* (M with Begin folded in),
    // VI and VD of three rows.
    double* rows;
    // (N + 1) * (M + 1) words, cell (i, j) at i * (M + 1) + j.
    PointerWord* pointers;
    // Set where the gap emissions are all +0 and no score is -0, and where
    // every code of the batch is A, C, G or T.
    bool silent, bases;
    // Checked once a row: set, the fill stops where it is.
    const std::atomic<bool>* stop;
    // Where set, the cells of the rows filled are added to it now and then
    // (see rowsDone()); `counted` of them so far.
    std::atomic<std::uint64_t>* cellsDone;
    std::uint64_t counted;
    // Out: the best end of each lane, its cell and state (0 M, 1 I, 2 D).
    double best[kLanes];
    std::size_t bestI[kLanes], bestJ[kLanes];
    int bestState[kLanes];
};

// Whether the fill should stop before row i, where job.stop is set; rows
// 1..i-1 are done, and their cells are counted into job.cellsDone a million
// or so at a time. Out of line, so that no variant file compiles an inline
// function of the standard library for instructions the others lack.
bool rowsDone(LaneJob& job, std::size_t i);

namespace {

// eM of the lanes at column j of a row, where lane k reads its profile row
// row[k]: by one gather, by the rows' offsets from the first (which keeps
// the eight pointers out of the registers), where that is faster than
// collecting the lanes one by one.
template <class Lanes, bool Gather = Lanes::kFastGather>
struct ProfileRows {
    const double* base;
    typename Lanes::Index offset;
    ProfileRows() = default;
    explicit ProfileRows(const double* const* row) : base(row[0]) {
        long long at[kLanes];
        for (std::size_t k = 0; k < kLanes; ++k) at[k] = row[k] - row[0];
        offset = Lanes::loadIndex(at);
    }
    typename Lanes::V at(std::size_t j) const { return Lanes::gather(base + j, offset); }
};
template <class Lanes>
struct ProfileRows<Lanes, false> {
    const double* row[kLanes];
    ProfileRows() = default;
    explicit ProfileRows(const double* const* rows) {
        for (std::size_t k = 0; k < kLanes; ++k) row[k] = rows[k];
    }
    typename Lanes::V at(std::size_t j) const {
        return Lanes::collect(row, static_cast<std::ptrdiff_t>(j));
    }
};

// The rows of VM*, VI and VD of the lanes, (M + 1) * kLanes doubles each.
struct LaneRow {
    double *M, *I, *D;
};

// The best local end of the rows that a tracker sees, its cell as i * W + j
// and its state. Each of the two rows filled side by side has its own, so
// that each sees its cells in order; they are merged at the end, the later
// cell winning a tie.
template <class Lanes>
struct LaneTracker {
    typename Lanes::V best, at, state;
};

// The ends of a cell (at) whose flanks of End are rowE and *colE: VM*, VI
// and VD in turn.
template <class Lanes>
VARLO_SIMD_INLINE inline void endsOfLaneCell(LaneTracker<Lanes>& tr, std::size_t at,
                                             typename Lanes::V rowE, const double* colE,
                                             typename Lanes::V End, typename Lanes::V vM,
                                             typename Lanes::V vI, typename Lanes::V vD) {
    using V = typename Lanes::V;
    const V where = Lanes::splat(static_cast<double>(at)), e = Lanes::add(rowE, Lanes::load(colE));
    const V v[3] = {vM, vI, vD};
    for (int s = 0; s < 3; ++s) {
        const V c = Lanes::add(Lanes::add(v[s], End), e);
        const auto take = Lanes::atLeast(c, tr.best);
        tr.best = Lanes::select(take, c, tr.best);
        tr.at = Lanes::select(take, where, tr.at);
        tr.state = Lanes::select(take, Lanes::splat(s), tr.state);
    }
}

// The ends of row i that lie on one cell of it per lane (global: (n, m);
// global-local: column m), taken lane by lane.
template <Type T>
void endsOfLaneRow(LaneJob& job, const LaneRow& row, std::size_t i) {
    constexpr std::size_t L = kLanes;
    const Model& md = *job.model;
    auto endAt = [&](std::size_t k, std::size_t j, double e) {
        const double v[3] = {row.M[j * L + k], row.I[j * L + k], row.D[j * L + k]};
        for (int s = 0; s < 3; ++s) {
            const double c = (v[s] + md.End) + e;
            if (c >= job.best[k]) {
                job.best[k] = c;
                job.bestI[k] = i;
                job.bestJ[k] = j;
                job.bestState[k] = s;
            }
        }
    };
    for (std::size_t k = 0; k < L; ++k) {
        if (T == Type::Global && i == job.n[k]) endAt(k, job.m[k], 0.0);
        if (T == Type::GlobalLocal && i <= job.n[k]) endAt(k, job.m[k], job.rowE[i * L + k]);
    }
}

// Row 0 into c: only D, and Begin where it folds.
template <class Lanes, Type T>
void firstLaneRow(LaneJob& job, const LaneRow& c, LaneTracker<Lanes>& tracker,
                  typename Lanes::V MD, typename Lanes::V DD, typename Lanes::V End) {
    using V = typename Lanes::V;
    constexpr std::size_t L = kLanes;
    const std::size_t M = job.M;
    const V none = Lanes::splat(-__builtin_inf());
    constexpr PointerWord allLanes = (PointerWord{1} << L) - 1;
    const V rowB = T == Type::Global ? Lanes::splat(0.0) : Lanes::load(job.rowB);
    V mPrev = T == Type::Local ? Lanes::add(rowB, Lanes::load(job.colB)) : rowB, dPrev = none;
    Lanes::store(c.M, mPrev);
    Lanes::store(c.I, none);
    Lanes::store(c.D, none);
    job.pointers[0] = allLanes << (kBegin * L);
    for (std::size_t j = 1; j <= M; ++j) {
        const V fromM = Lanes::add(MD, mPrev), fromD = Lanes::add(DD, dPrev);
        dPrev = Lanes::add(Lanes::max(fromM, fromD), Lanes::load(job.colED + j * L));
        mPrev = T == Type::Local ? Lanes::add(rowB, Lanes::load(job.colB + j * L)) : none;
        Lanes::store(c.M + j * L, mPrev);
        Lanes::store(c.I + j * L, none);
        Lanes::store(c.D + j * L, dPrev);
        job.pointers[j] = static_cast<PointerWord>(Lanes::bits(Lanes::greater(fromM, fromD)))
                              << (kTD * L) |
                          (T == Type::Local ? allLanes << (kBegin * L) : PointerWord{0});
    }
    for (std::size_t j = 0; T == Type::Local && j <= M; ++j)
        endsOfLaneCell<Lanes>(tracker, j, Lanes::load(job.rowE), job.colE + j * L, End,
                              Lanes::load(c.M + j * L), Lanes::load(c.I + j * L),
                              Lanes::load(c.D + j * L));
    endsOfLaneRow<T>(job, c, 0);
}

// The best local end of each lane, from the trackers of the two rows.
template <class Lanes>
void bestOfTrackers(LaneJob& job, const LaneTracker<Lanes>* trackers, std::size_t W) {
    for (std::size_t k = 0; k < kLanes; ++k) {
        double best = Lanes::lane(trackers[0].best, k), at = Lanes::lane(trackers[0].at, k);
        double state = Lanes::lane(trackers[0].state, k);
        const double best1 = Lanes::lane(trackers[1].best, k),
                     at1 = Lanes::lane(trackers[1].at, k);
        if (best1 > best || (best1 == best && at1 > at)) {
            best = best1;
            at = at1;
            state = Lanes::lane(trackers[1].state, k);
        }
        job.best[k] = best;
        job.bestI[k] = static_cast<std::size_t>(at) / W;
        job.bestJ[k] = static_cast<std::size_t>(at) % W;
        job.bestState[k] = static_cast<int>(state);
    }
}

// eM of the bases, c1 * 4 + c2.
template <class Lanes>
typename Lanes::Table baseTable(const Model& md) {
    double t[16];
    for (int c1 = 0; c1 < 4; ++c1)
        for (int c2 = 0; c2 < 4; ++c2) t[c1 * 4 + c2] = md.eM[c1 * kCodes + c2];
    return Lanes::table(t);
}

// The order of every choice, which the plain reference follows too:
// - W = max(MM + VM*, IM + VI, DM + VD) and X = max(MI + VM*, II + VI) of
//   the cell above (left) are strict '>' chains in that order, a tie going
//   to the later candidate, as is VD's max(MD + VM*, DD + VD);
//   VM = eM + W, VI = X + eI, VD = max(...) + eD.
// - Begin folds into M only where it can start a path (global: cell (0, 0);
//   global-local: column 0; local: every cell): VM* = VM > B ? VM : B, so
//   a tie starts the path there.
// - The end scan takes the cells where End can be reached (global: (n, m);
//   global-local: column m; local: every cell) row by row, each row left to
//   right, each cell in the order VM*, VI, VD, the candidate being
//   (V + End) + E; a candidate at least as good as the best so far replaces
//   it, so a tie goes to the later one.
// Silent: every eI and eD is +0 and no score is -0 (the log-odds scale), so
// that adding them changes nothing and is left out. Bases: every code of the
// batch is A, C, G or T, and a lane type whose table lookup is one
// instruction reads eM from a table of 16, c1 * 4 + c2, by the codes of each
// lane.
template <class Lanes, Type T, bool Silent, bool Bases>
void fillLanes(LaneJob& job) {
    static_assert(Lanes::kLanes == kLanes, "a pair a lane");
    using V = typename Lanes::V;
    constexpr std::size_t L = kLanes;
    const std::size_t N = job.N, M = job.M, W = M + 1;
    const Model& md = *job.model;
    const double inf = __builtin_inf();
    const V MM = Lanes::splat(md.MM), IM = Lanes::splat(md.IM), DM = Lanes::splat(md.DM);
    const V MI = Lanes::splat(md.MI), II = Lanes::splat(md.II);
    const V MD = Lanes::splat(md.MD), DD = Lanes::splat(md.DD), End = Lanes::splat(md.End);
    const V none = Lanes::splat(-inf);
    constexpr PointerWord allLanes = (PointerWord{1} << L) - 1;

    // Three rows of VM*, VI and VD: two filled side by side, one step apart,
    // so that their chains along the row overlap, and the row above them.
    LaneRow rows[3];
    for (int r = 0; r < 3; ++r)
        rows[r] = {job.rows + 3 * r * L * W, job.rows + (3 * r + 1) * L * W,
                   job.rows + (3 * r + 2) * L * W};

    using Tracker = LaneTracker<Lanes>;
    Tracker trackers[2] = {{none, Lanes::splat(0.0), Lanes::splat(0.0)},
                           {none, Lanes::splat(0.0), Lanes::splat(0.0)}};
    for (std::size_t k = 0; k < L; ++k) job.best[k] = -inf;
    firstLaneRow<Lanes, T>(job, rows[0], trackers[0], MD, DD, End);

    const typename Lanes::Table table = Bases ? baseTable<Lanes>(md) : typename Lanes::Table{};

    // A row being filled: what stays the same along it. What runs along it
    // (VM* and VD of the cell on the left) lives in locals of the loop, so
    // that it stays in registers.
    struct Fill {
        LaneRow up, cur;
        ProfileRows<Lanes> profile;
        typename Lanes::Index codes;
        V eI, rowB, rowE;
        PointerWord* ptr;
        std::size_t i;
    };
    auto start = [&](Fill& f, std::size_t i, const LaneRow& up, const LaneRow& cur,
                     Tracker& tracker, V& mPrev, V& dPrev) __attribute__((always_inline)) {
        f.up = up;
        f.cur = cur;
        f.i = i;
        f.ptr = job.pointers + i * W;
        if constexpr (Bases) {
            f.codes = Lanes::shiftIndex(Lanes::widen(job.code1 + i * L), 2);
        } else {
            const double* profile[L];
            for (std::size_t k = 0; k < L; ++k)
                profile[k] = job.profile[k] + job.code1[i * L + k] * W;
            f.profile = ProfileRows<Lanes>(profile);
        }
        f.eI = Lanes::load(job.rowEI + i * L);
        f.rowB = T == Type::Global ? none : Lanes::load(job.rowB + i * L);
        f.rowE = T == Type::Local ? Lanes::load(job.rowE + i * L) : none;
        // Column 0: only I, and Begin where it folds.
        const V fromM = Lanes::add(MI, Lanes::load(up.M)),
                fromI = Lanes::add(II, Lanes::load(up.I));
        const V I = Silent ? Lanes::max(fromM, fromI) : Lanes::add(Lanes::max(fromM, fromI), f.eI);
        const V B = T == Type::Local ? Lanes::add(f.rowB, Lanes::load(job.colB)) : f.rowB;
        Lanes::store(cur.M, B);
        Lanes::store(cur.I, I);
        Lanes::store(cur.D, none);
        f.ptr[0] = static_cast<PointerWord>(Lanes::bits(Lanes::greater(fromM, fromI)))
                       << (kTI * L) |
                   (T == Type::Global ? PointerWord{0} : allLanes << (kBegin * L));
        if (T == Type::Local)
            endsOfLaneCell<Lanes>(tracker, i * W, f.rowE, job.colE, End, B, I, none);
        mPrev = B;
        dPrev = none;
    };
    // Cell j of the row f fills, from mPrev and dPrev on its left.
    auto step = [&](const Fill& f, Tracker& tracker, V& mPrev, V& dPrev, const std::size_t j)
                    __attribute__((always_inline)) {
        const LaneRow up = f.up, cur = f.cur;
        const V eI = f.eI, rowB = f.rowB, rowE = f.rowE;
        PointerWord* const ptr = f.ptr;
        const std::size_t i = f.i;
        const std::size_t a = (j - 1) * L, b = j * L;
        const V wM = Lanes::add(MM, Lanes::load(up.M + a)),
                wI = Lanes::add(IM, Lanes::load(up.I + a));
        const V wD = Lanes::add(DM, Lanes::load(up.D + a));
        const V bestMI = Lanes::max(wM, wI);
        V eM;
        if constexpr (Bases)
            eM = Lanes::lookup(table, Lanes::addIndex(f.codes, Lanes::widen(job.code2 + j * L)));
        else
            eM = f.profile.at(j);
        const V VM = Lanes::add(eM, Lanes::max(bestMI, wD));
        const V xM = Lanes::add(MI, Lanes::load(up.M + b)),
                xI = Lanes::add(II, Lanes::load(up.I + b));
        const V VI = Silent ? Lanes::max(xM, xI) : Lanes::add(Lanes::max(xM, xI), eI);
        const V dM = Lanes::add(MD, mPrev), dD = Lanes::add(DD, dPrev);
        const V VD = Silent ? Lanes::max(dM, dD)
                            : Lanes::add(Lanes::max(dM, dD), Lanes::load(job.colED + b));
        V Mst = VM;
        static_assert(kP == 0 && kQ == 1 && kTI == 2 && kTD == 3, "the planes that planes() fills");
        PointerWord word = Lanes::planes(Lanes::greater(wM, wI), Lanes::greater(bestMI, wD),
                                      Lanes::greater(xM, xI), Lanes::greater(dM, dD));
        if (T == Type::Local) {
            const V B = Lanes::add(rowB, Lanes::load(job.colB + b));
            const auto fromVM = Lanes::greater(VM, B);
            Mst = Lanes::select(fromVM, VM, B);
            word |= static_cast<PointerWord>(~Lanes::bits(fromVM) & allLanes) << (kBegin * L);
        }
        Lanes::store(cur.M + b, Mst);
        Lanes::store(cur.I + b, VI);
        Lanes::store(cur.D + b, VD);
        ptr[j] = word;
        if (T == Type::Local)
            endsOfLaneCell<Lanes>(tracker, i * W + j, rowE, job.colE + b, End, Mst, VI, VD);
        mPrev = Mst;
        dPrev = VD;
    };

    // Rows two at a time, the lower one a column behind the upper one.
    int up = 0;
    for (std::size_t i = 1; i <= N; i += 2) {
        if (rowsDone(job, i)) return;
        const int r1 = (up + 1) % 3, r2 = (up + 2) % 3;
        Fill a, b;
        V aM, aD, bM, bD;
        start(a, i, rows[up], rows[r1], trackers[0], aM, aD);
        if (i + 1 <= N) {
            step(a, trackers[0], aM, aD, 1);
            start(b, i + 1, rows[r1], rows[r2], trackers[1], bM, bD);
            for (std::size_t j = 2; j <= M; ++j) {
                step(a, trackers[0], aM, aD, j);
                step(b, trackers[1], bM, bD, j - 1);
            }
            step(b, trackers[1], bM, bD, M);
            endsOfLaneRow<T>(job, rows[r1], i);
            endsOfLaneRow<T>(job, rows[r2], i + 1);
            up = r2;
        } else {
            for (std::size_t j = 1; j <= M; ++j)
                step(a, trackers[0], aM, aD, j);
            endsOfLaneRow<T>(job, rows[r1], i);
            up = r1;
        }
    }

    if (T == Type::Local) bestOfTrackers<Lanes>(job, trackers, W);
}

template <class Lanes, Type T>
void fillLanesOfType(LaneJob& job) {
    constexpr bool lookup = Lanes::kTableLookup;
    const bool bases = lookup && job.bases;
    if (job.silent)
        bases ? fillLanes<Lanes, T, true, lookup>(job) : fillLanes<Lanes, T, true, false>(job);
    else
        bases ? fillLanes<Lanes, T, false, lookup>(job) : fillLanes<Lanes, T, false, false>(job);
}

template <class Lanes>
void fillLanesOf(LaneJob& job) {
    switch (job.model->type) {
    case Type::Global: fillLanesOfType<Lanes, Type::Global>(job); break;
    case Type::Local: fillLanesOfType<Lanes, Type::Local>(job); break;
    case Type::GlobalLocal: fillLanesOfType<Lanes, Type::GlobalLocal>(job); break;
    }
}

}  // namespace

// The fill of each instruction set (see varlo/simd/dispatch.h); where the
// build compiles no variant, the AVX ones run the portable fill.
void fillLanesPortable(LaneJob& job);
void fillLanesAvx2(LaneJob& job);
void fillLanesAvx512(LaneJob& job);

}  // namespace hmm

#endif
