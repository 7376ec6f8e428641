// The Viterbi fill of up to kLanes pairs at once, one pair per lane, written
// once over a lane type: Ops supplies the lane-wide adds, strict maxima,
// comparisons and selects, and each instruction-set variant instantiates the
// fill in its own file. Nothing here may call an inline function shared with
// other files, since a variant file is compiled for instructions the others
// cannot assume.
#ifndef VARLOHMM_LANES_H
#define VARLOHMM_LANES_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "model.h"

namespace hmm {

constexpr std::size_t kLanes = 4;

// Planes of a cell's pointer word, kLanes bits each, bit plane * kLanes + k
// for lane k. TM(i, j) is M where P and Q are set, I where only Q is and D
// where Q is not; TI and TD are set where they come from M; Begin is set
// where the Begin state holds M at the cell.
enum Plane : unsigned { kP = 0, kQ = 1, kTI = 2, kTD = 3, kBegin = 4 };
using PointerWord = std::uint32_t;

// One batch on a grid of rows 0..N and columns 0..M, lane k holding a pair
// of n[k] x m[k] cells; a lane's cells beyond its own are filled with the
// stand-in code 0 and never feed the cells of its pair. Lane arrays hold
// kLanes values per row or column, lane k of row i at i * kLanes + k.
struct LaneJob {
    std::size_t N, M;
    std::size_t n[kLanes], m[kLanes];
    const Model* model;
    // codes of seq1 (0 past a lane's end) and eI of row i; eD of column j.
    const std::uint8_t* code1;
    const double* rowEI;
    const double* colED;
    // profile[k] + c1 * (M + 1) + j: eM(c1, code of column j) of lane k.
    const double* profile[kLanes];
    // The flanks. Local: Begin B(i, j) = rowB[i] + colB[j] and End
    // E(i, j) = rowE[i] + colE[j], NaN past a lane's end, so that no cell
    // outside the pair ends a path. Global-local: B(i, 0) = rowB[i] and
    // E(i, m) = rowE[i]. Unread for global.
    const double *rowB, *colB, *rowE, *colE;
    // Scratch of 6 * (M + 1) * kLanes doubles: VM* (M with Begin folded in),
    // VI and VD of the row above and of the row being filled.
    double* rows;
    // (N + 1) * (M + 1) words, cell (i, j) at i * (M + 1) + j.
    PointerWord* pointers;
    // Checked once a row: set, the fill stops where it is.
    const std::atomic<bool>* stop;
    // Out: the best end of each lane, its cell and state (0 M, 1 I, 2 D).
    double best[kLanes];
    std::size_t bestI[kLanes], bestJ[kLanes];
    int bestState[kLanes];
};

// Whether the flag is set; out of line, so that no variant file compiles an
// inline function of the standard library for instructions the others lack.
bool stopRequested(const std::atomic<bool>* stop);

namespace {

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
template <class Ops, Type T>
void fillLanes(LaneJob& job) {
    using V = typename Ops::V;
    constexpr std::size_t L = kLanes;
    const std::size_t N = job.N, M = job.M, W = M + 1;
    const Model& md = *job.model;
    const double inf = __builtin_inf();
    const V MM = Ops::splat(md.MM), IM = Ops::splat(md.IM), DM = Ops::splat(md.DM);
    const V MI = Ops::splat(md.MI), II = Ops::splat(md.II);
    const V MD = Ops::splat(md.MD), DD = Ops::splat(md.DD), End = Ops::splat(md.End);
    const V none = Ops::splat(-inf);
    double* pM = job.rows;
    double* pI = pM + L * W;
    double* pD = pI + L * W;
    double* cM = pD + L * W;
    double* cI = cM + L * W;
    double* cD = cI + L * W;
    PointerWord* ptr = job.pointers;
    constexpr unsigned allLanes = (1u << L) - 1;

    // The best end of each lane, its cell as i * W + j and its state.
    V best = none, bestAt = Ops::splat(0), bestState = Ops::splat(0);
    for (std::size_t k = 0; k < L; ++k) job.best[k] = -inf;
    // Ends that lie on one cell of a row per lane, taken lane by lane.
    auto endAt = [&](std::size_t k, std::size_t i, std::size_t j, double e) {
        const double v[3] = {cM[j * L + k], cI[j * L + k], cD[j * L + k]};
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
    auto endsOfRow = [&](std::size_t i) {
        for (std::size_t k = 0; k < L; ++k) {
            if (T == Type::Global && i == job.n[k]) endAt(k, i, job.m[k], 0.0);
            if (T == Type::GlobalLocal && i <= job.n[k]) endAt(k, i, job.m[k], job.rowE[i * L + k]);
        }
    };
    // Local ends, every cell in the lanes at once.
    auto endsOfCell = [&](std::size_t at, V rowE, std::size_t j, V vM, V vI, V vD) {
        const V e = Ops::add(rowE, Ops::load(job.colE + j * L));
        const V where = Ops::splat(static_cast<double>(at));
        const V v[3] = {vM, vI, vD};
        for (int s = 0; s < 3; ++s) {
            const V c = Ops::add(Ops::add(v[s], End), e);
            const auto take = Ops::atLeast(c, best);
            best = Ops::select(take, c, best);
            bestAt = Ops::select(take, where, bestAt);
            bestState = Ops::select(take, Ops::splat(s), bestState);
        }
    };

    // Row 0: only D, and Begin where it folds.
    {
        const V B0 = T == Type::Global ? Ops::splat(0.0)
                     : T == Type::GlobalLocal ? Ops::load(job.rowB)
                                              : Ops::add(Ops::load(job.rowB), Ops::load(job.colB));
        Ops::store(cM, B0);
        Ops::store(cI, none);
        Ops::store(cD, none);
        ptr[0] = allLanes << (kBegin * L);
        V mPrev = B0, dPrev = none;
        for (std::size_t j = 1; j <= M; ++j) {
            const V fromM = Ops::add(MD, mPrev), fromD = Ops::add(DD, dPrev);
            const V D = Ops::add(Ops::max(fromM, fromD), Ops::load(job.colED + j * L));
            V Mst = none;
            PointerWord word = static_cast<PointerWord>(Ops::bits(Ops::greater(fromM, fromD)))
                               << (kTD * L);
            if (T == Type::Local) {
                Mst = Ops::add(Ops::load(job.rowB), Ops::load(job.colB + j * L));
                word |= allLanes << (kBegin * L);
            }
            Ops::store(cM + j * L, Mst);
            Ops::store(cI + j * L, none);
            Ops::store(cD + j * L, D);
            ptr[j] = word;
            mPrev = Mst;
            dPrev = D;
        }
        if (T == Type::Local) {
            const V rowE = Ops::load(job.rowE);
            for (std::size_t j = 0; j <= M; ++j)
                endsOfCell(j, rowE, j, Ops::load(cM + j * L), Ops::load(cI + j * L),
                           Ops::load(cD + j * L));
        }
        endsOfRow(0);
    }

    for (std::size_t i = 1; i <= N; ++i) {
        if (stopRequested(job.stop)) return;
        double* t;
        t = pM, pM = cM, cM = t;
        t = pI, pI = cI, cI = t;
        t = pD, pD = cD, cD = t;
        ptr += W;
        const double* profile[L];
        for (std::size_t k = 0; k < L; ++k) profile[k] = job.profile[k] + job.code1[i * L + k] * W;
        const V eI = Ops::load(job.rowEI + i * L);
        const V rowB = T == Type::Global ? none : Ops::load(job.rowB + i * L);
        const V rowE = T == Type::Local ? Ops::load(job.rowE + i * L) : none;

        // Column 0: only I, and Begin where it folds.
        V upM = Ops::load(pM), upI = Ops::load(pI), upD = Ops::load(pD);
        {
            const V fromM = Ops::add(MI, upM), fromI = Ops::add(II, upI);
            const V I = Ops::add(Ops::max(fromM, fromI), eI);
            const V B = T == Type::Local ? Ops::add(rowB, Ops::load(job.colB)) : rowB;
            Ops::store(cM, B);
            Ops::store(cI, I);
            Ops::store(cD, none);
            ptr[0] = static_cast<PointerWord>(Ops::bits(Ops::greater(fromM, fromI))) << (kTI * L) |
                     (T == Type::Global ? 0u : allLanes << (kBegin * L));
            if (T == Type::Local) endsOfCell(i * W, rowE, 0, B, I, none);
        }
        V mPrev = Ops::load(cM), dPrev = none;
        for (std::size_t j = 1; j <= M; ++j) {
            const V nM = Ops::load(pM + j * L), nI = Ops::load(pI + j * L);
            const V nD = Ops::load(pD + j * L);
            const V wM = Ops::add(MM, upM), wI = Ops::add(IM, upI), wD = Ops::add(DM, upD);
            const V bestMI = Ops::max(wM, wI);
            const V VM = Ops::add(Ops::loadLanes(profile, j), Ops::max(bestMI, wD));
            const V xM = Ops::add(MI, nM), xI = Ops::add(II, nI);
            const V VI = Ops::add(Ops::max(xM, xI), eI);
            const V dM = Ops::add(MD, mPrev), dD = Ops::add(DD, dPrev);
            const V VD = Ops::add(Ops::max(dM, dD), Ops::load(job.colED + j * L));
            V Mst = VM;
            PointerWord word =
                static_cast<PointerWord>(Ops::bits(Ops::greater(wM, wI))) << (kP * L) |
                static_cast<PointerWord>(Ops::bits(Ops::greater(bestMI, wD))) << (kQ * L) |
                static_cast<PointerWord>(Ops::bits(Ops::greater(xM, xI))) << (kTI * L) |
                static_cast<PointerWord>(Ops::bits(Ops::greater(dM, dD))) << (kTD * L);
            if (T == Type::Local) {
                const V B = Ops::add(rowB, Ops::load(job.colB + j * L));
                const auto fromVM = Ops::greater(VM, B);
                Mst = Ops::select(fromVM, VM, B);
                word |= static_cast<PointerWord>(~Ops::bits(fromVM) & allLanes) << (kBegin * L);
            }
            Ops::store(cM + j * L, Mst);
            Ops::store(cI + j * L, VI);
            Ops::store(cD + j * L, VD);
            ptr[j] = word;
            if (T == Type::Local) endsOfCell(i * W + j, rowE, j, Mst, VI, VD);
            mPrev = Mst;
            dPrev = VD;
            upM = nM;
            upI = nI;
            upD = nD;
        }
        endsOfRow(i);
    }

    if (T == Type::Local) {
        for (std::size_t k = 0; k < L; ++k) {
            const double at = Ops::lane(bestAt, k);
            job.best[k] = Ops::lane(best, k);
            job.bestI[k] = static_cast<std::size_t>(at) / W;
            job.bestJ[k] = static_cast<std::size_t>(at) % W;
            job.bestState[k] = static_cast<int>(Ops::lane(bestState, k));
        }
    }
}

template <class Ops>
void fillLanesOf(LaneJob& job) {
    switch (job.model->type) {
    case Type::Global: fillLanes<Ops, Type::Global>(job); break;
    case Type::Local: fillLanes<Ops, Type::Local>(job); break;
    case Type::GlobalLocal: fillLanes<Ops, Type::GlobalLocal>(job); break;
    }
}

}  // namespace

void fillLanesPortable(LaneJob& job);
// Built for x86-64 with GCC or Clang outside Windows, and the portable fill
// elsewhere; call it only where lanesAvx2Available().
void fillLanesAvx2(LaneJob& job);
bool lanesAvx2Available();

}  // namespace hmm

#endif
