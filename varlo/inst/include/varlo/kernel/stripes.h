// The stripe fill, written once over a lane type of simd/ (Lanes), which each
// instruction-set variant instantiates in its own file. Nothing here may
// call an inline function shared with other files, since a variant file is
// compiled for instructions the others cannot assume.
#ifndef VARLO_STRIPES_H
#define VARLO_STRIPES_H

#include <cstddef>
#include <cstdint>

#include "fill.h"

namespace varlo {
namespace {

// What a fill keeps of the ends of its cells (see FillJob): nothing, the
// best score, or the best cell.
enum Ends { kNoEnds, kBestScore, kBestCell };

// VM(i,j) = eM(c1,c2) + W(i-1,j-1)
// VI(i,j) = X(i-1,j) + eI(c1)
// VD(i,j) = max(MD + VM(i,j-1), DD + VD(i,j-1)) + eD(c2)
// with W(r,c) = max(MM + VM(r,c), IM + VI(r,c), DM + VD(r,c))
// and  X(r,c) = max(MI + VM(r,c), II + VI(r,c)).
// Every max is a chain of strict '>' selects, so a tie or a NaN goes to the
// later candidate; the pointers come from the same tests. A cell computes
// the W and X that the cells below it read, so only those two cross from
// one lane to the next, and TM(r+1,c+1) and TI(r+1,c) are stored with cell
// (r,c). Lanes that stand on column 0 or before it take the scores of the
// left border, so a tile's cells get the operations of the whole grid's.
// Where paths may begin and end at every cell (FillJob::beginRow), VM is
// VM* of the max with Begin before anything reads it, and the ends are
// taken from VM*, VI and VD of the cells on the grid.
template <class Lanes, bool NoNaN, bool Pointers, Ends E>
void fillStripes(const FillJob& job) {
    constexpr bool Local = E != kNoEnds;
    static_assert(kSkew == 2, "the queues of shifted W and X below are two and three deep");
    static_assert(Lanes::kLanes == kLanes, "a lane a row of the stripe");
    using V = typename Lanes::V;
    constexpr std::size_t H = kLanes, S = kSkew;
    const std::size_t n = job.n, m = job.m, steps = m + kRamp;
    const V MM = Lanes::splat(job.t.MM), IM = Lanes::splat(job.t.IM), DM = Lanes::splat(job.t.DM);
    const V MI = Lanes::splat(job.t.MI), II = Lanes::splat(job.t.II);
    const V MD = Lanes::splat(job.t.MD), DD = Lanes::splat(job.t.DD);
    // Column c of the rows at position -c, so that a vector store of the
    // last lane puts its other lanes on columns still to be written.
    double* const rowW = job.row.W + job.rowLast;
    double* const rowX = job.row.X + job.rowLast;
    std::uint8_t* out = job.pointers;
    const V endV = Lanes::splat(job.end), none = Lanes::splat(-__builtin_inf());
    const V notANumber = Lanes::splat(__builtin_nan(""));
    if constexpr (E == kBestCell) *job.ends = CellEnd{-__builtin_inf(), 0, 0, 0};
    if constexpr (E == kBestScore) *job.bestScore = -__builtin_inf();

    for (std::size_t i0 = 0; i0 < n; i0 += H) {
        // The last stripe holds row n in this lane.
        const std::size_t outLane = n - i0 < H ? n - i0 - 1 : H - 1;
        const double* profile[H];
        double rowEI[H];
        for (std::size_t k = 0; k < H; ++k) {
            profile[k] = job.profile + job.code1[i0 + k] * job.columns + job.profileBase + S * k;
            rowEI[k] = job.emissionI[job.code1[i0 + k]];
        }
        const V eI = Lanes::load(rowEI);
        const double* stepD = job.stepD;
        // Local: Begin and End of each lane's row; a lane past the tile's
        // rows ends nothing.
        V beginRow = none, endRow = none;
        const double *stepB = job.stepB, *stepE = job.stepE;
        V bestEnd = none, bestStep = Lanes::splat(0.0), bestState = Lanes::splat(0.0);
        if constexpr (Local) {
            double b[H], e[H];
            for (std::size_t k = 0; k < H; ++k) {
                b[k] = i0 + k < n ? job.beginRow[i0 + k] : -__builtin_inf();
                e[k] = i0 + k < n ? job.endRow[i0 + k] : __builtin_nan("");
            }
            beginRow = Lanes::load(b);
            endRow = Lanes::load(e);
        }
        const V leftM = Lanes::load(job.left.M + i0), leftI = Lanes::load(job.left.I + i0);
        const V leftD = Lanes::load(job.left.D + i0);
        const V leftW = Lanes::max(Lanes::max(Lanes::add(MM, leftM), Lanes::add(IM, leftI)),
                                 Lanes::add(DM, leftD));
        const V leftX = Lanes::max(Lanes::add(MI, leftM), Lanes::add(II, leftI));

        // Step t - 1 of every lane, at first column 0. The W and X that lane
        // k reads at a step were made by lane k - 1, kSkew + 1 and kSkew
        // steps before; they wait here, shifted down one lane with the row
        // above entering lane 0.
        V M1 = leftM, D1 = leftD;
        V shiftedX1 = Lanes::shiftIn(rowX[-1], leftX), shiftedX2 = Lanes::shiftIn(rowX[-2], leftX);
        V shiftedW1 = Lanes::shiftIn(*rowW, leftW), shiftedW2 = Lanes::shiftIn(rowW[-1], leftW);
        V shiftedW3 = Lanes::shiftIn(rowW[-2], leftW);

        auto step = [&](std::size_t t, bool ramp, bool lastLane, bool edge)
                        __attribute__((always_inline)) {
            V M = Lanes::add(Lanes::collect(profile, -static_cast<std::ptrdiff_t>(t)), shiftedW1);
            unsigned begins = 0;
            if constexpr (Local) {
                // max() is the same select, which a fill without pointers
                // needs alone.
                const V B = Lanes::add(beginRow, Lanes::load(stepB));
                if constexpr (Pointers) {
                    const auto fromVM = Lanes::greater(M, B);
                    M = Lanes::select(fromVM, M, B);
                    begins = ~Lanes::bits(fromVM) & ((1u << H) - 1);
                } else {
                    M = Lanes::max(M, B);
                }
                stepB += H;
            }
            V I = Lanes::add(shiftedX1, eI);
            const V dFromM = Lanes::add(MD, M1), dFromD = Lanes::add(DD, D1);
            V D = Lanes::add(Lanes::max(dFromM, dFromD), Lanes::load(stepD));
            stepD += H;

            if (ramp) {
                // Lanes with t - kSkew * k < 1 stand on column 0 or before it.
                const unsigned inside = (1u << ((t - 1) / S + 1)) - 1;
                M = Lanes::selectLanes(inside, M, leftM);
                I = Lanes::selectLanes(inside, I, leftI);
                D = Lanes::selectLanes(inside, D, leftD);
                if (job.startCell && i0 == 0 && t == 1) {
                    // The start cell: M with score 0, no emission and no transition.
                    const V floorV = Lanes::splat(kScoreFloor);
                    M = Lanes::selectLanes(1, Lanes::splat(0.0), M);
                    I = Lanes::selectLanes(1, floorV, I);
                    D = Lanes::selectLanes(1, floorV, D);
                }
            }

            const V mFromM = Lanes::add(MM, M), mFromI = Lanes::add(IM, I);
            const V mFromD = Lanes::add(DM, D);
            const V bestMI = Lanes::max(mFromM, mFromI);
            const V W = Lanes::max(bestMI, mFromD);
            const V iFromM = Lanes::add(MI, M), iFromI = Lanes::add(II, I);
            const V X = Lanes::max(iFromM, iFromI);
            if constexpr (Pointers) {
                // TM is M where M beats I and D, I where it does not beat I
                // but M or I beats D, and D otherwise. Planes 0 and 1 get p
                // and q with M = p & q, I = q & ~p and D = ~q; without NaNs,
                // the better of M and I beating D stands for both of the last
                // tests, and p and q are two tests as they are.
                const auto tdM = Lanes::greater(dFromM, dFromD);
                const auto a = Lanes::greater(mFromM, mFromI);
                const auto b = Lanes::greater(NoNaN ? bestMI : mFromM, mFromD);
                const auto p = NoNaN ? a : Lanes::both(a, b);
                const auto q =
                    NoNaN ? b : Lanes::either(b, Lanes::andNot(a, Lanes::greater(mFromI, mFromD)));
                const PointerWord word = static_cast<PointerWord>(
                    Lanes::interleave(p, q) |
                    Lanes::interleave(Lanes::greater(iFromM, iFromI), tdM) << 8);
                __builtin_memcpy(out, &word, sizeof word);
                out += sizeof word;
                if constexpr (Local) *out++ = static_cast<std::uint8_t>(begins);
            }
            if constexpr (Local) {
                // Lanes before column 1 or past column m end nothing.
                V e = Lanes::add(endRow, Lanes::load(stepE));
                stepE += H;
                if (ramp || edge) {
                    const std::size_t last = ramp ? (t - 1) / S : H - 1;
                    const std::size_t first = t > m ? (t - m + 1) / S : 0;
                    e = Lanes::selectLanes(((2u << last) - 1) & ~((1u << first) - 1), e, notANumber);
                }
                if constexpr (E == kBestScore) {
                    // (V + end) + e rises with V, so the best of the three
                    // is that of the best V. A NaN candidate, off the grid,
                    // leaves the best as it is.
                    const V v = Lanes::max(Lanes::max(M, I), D);
                    bestEnd = Lanes::max(Lanes::add(Lanes::add(v, endV), e), bestEnd);
                } else {
                    const V cM = Lanes::add(Lanes::add(M, endV), e);
                    const V cI = Lanes::add(Lanes::add(I, endV), e);
                    const V cD = Lanes::add(Lanes::add(D, endV), e);
                    // Of equal candidates the later state, then the later step.
                    const auto takeI = Lanes::atLeast(cI, cM);
                    V c = Lanes::select(takeI, cI, cM);
                    V state = Lanes::select(takeI, Lanes::splat(1.0), Lanes::splat(0.0));
                    const auto takeD = Lanes::atLeast(cD, c);
                    c = Lanes::select(takeD, cD, c);
                    state = Lanes::select(takeD, Lanes::splat(2.0), state);
                    const auto take = Lanes::atLeast(c, bestEnd);
                    bestEnd = Lanes::select(take, c, bestEnd);
                    bestStep = Lanes::select(take, Lanes::splat(static_cast<double>(t)), bestStep);
                    bestState = Lanes::select(take, state, bestState);
                }
            }

            if (!ramp && lastLane) {
                // The other lanes that a variant stores land on the next
                // columns of the row, which lane 0 has read already and the
                // last lane writes again in steps to come.
                Lanes::storeLast(rowW - (t - S * (H - 1)), W);
                Lanes::storeLast(rowX - (t - S * (H - 1)), X);
            } else if (!ramp || t > S * outLane) {
                *(rowW - (t - S * outLane)) = Lanes::lane(W, outLane);
                *(rowX - (t - S * outLane)) = Lanes::lane(X, outLane);
            }
            if (edge && t >= m && (t - m) % S == 0) {
                // Lane (t - m) / kSkew stands on column m.
                const std::size_t k = (t - m) / S;
                job.right.M[i0 + k] = Lanes::lane(M, k);
                job.right.I[i0 + k] = Lanes::lane(I, k);
                job.right.D[i0 + k] = Lanes::lane(D, k);
            }
            M1 = M;
            D1 = D;
            // Lane 0 of step t + 2 reads X(i0 - 1, t + 2) and lane 0 of step
            // t + 3 reads W(i0 - 1, t + 2): columns the writes above have
            // not reached.
            shiftedX1 = shiftedX2;
            shiftedX2 = Lanes::shiftIn(*(rowX - (t + 2)), X);
            shiftedW1 = shiftedW2;
            shiftedW2 = shiftedW3;
            shiftedW3 = Lanes::shiftIn(*(rowW - (t + 2)), W);
        };

        // The ramp, the steps before any lane reaches column m, and the rest.
        const bool edge = Local || job.keepRight || i0 + H >= n;
        std::size_t t = 1;
        for (; t <= kRamp; ++t) step(t, true, false, edge);
        const std::size_t edgeFrom = !edge ? steps + 1 : m > t ? m : t;
        if (outLane == H - 1) {
            for (; t < edgeFrom; ++t) step(t, false, true, false);
            for (; t <= steps; ++t) step(t, false, true, true);
        } else {
            for (; t < edgeFrom; ++t) step(t, false, false, false);
            for (; t <= steps; ++t) step(t, false, false, true);
        }
        // Column 0 of the stripe's last row, for the stripe below.
        *rowW = Lanes::lane(leftW, outLane);
        *rowX = Lanes::lane(leftX, outLane);
        for (std::size_t k = 0; E == kBestScore && k <= outLane; ++k)
            if (Lanes::lane(bestEnd, k) > *job.bestScore) *job.bestScore = Lanes::lane(bestEnd, k);
        // The rows come in order, so a later one wins a tie.
        for (std::size_t k = 0; E == kBestCell && k <= outLane; ++k) {
            const double step = Lanes::lane(bestStep, k), score = Lanes::lane(bestEnd, k);
            if (step > 0 && score >= job.ends->score)
                *job.ends = CellEnd{score, i0 + k + 1, static_cast<std::size_t>(step) - S * k,
                                    static_cast<int>(Lanes::lane(bestState, k))};
        }
    }
}

// The fills with Begin and End at every cell are compiled only where
// VARLO_FILL_ENDS is set before this header, by a package whose calls set
// FillJob::beginRow; varlo's own never do.
template <class Lanes>
void fillStripes(const FillJob& job) {
#if VARLO_FILL_ENDS
    if (job.beginRow) {
        if (job.ends)
            fillStripes<Lanes, true, false, kBestCell>(job);
        else if (job.pointers)
            fillStripes<Lanes, true, true, kBestScore>(job);
        else
            fillStripes<Lanes, true, false, kBestScore>(job);
        return;
    }
#endif
    if (!job.pointers)
        fillStripes<Lanes, true, false, kNoEnds>(job);
    else if (job.noNaN)
        fillStripes<Lanes, true, true, kNoEnds>(job);
    else
        fillStripes<Lanes, false, true, kNoEnds>(job);
}

}  // namespace
}  // namespace varlo

#endif
