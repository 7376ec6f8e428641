// The stripe fill, written once over a lane type: Ops supplies kLanes-wide
// adds, selects, comparisons and lane shifts, and each instruction-set
// variant instantiates it in its own file. Nothing here may call an inline
// function shared with other files, since a variant file is compiled for
// instructions the others cannot assume.
#ifndef VARLO_STRIPES_H
#define VARLO_STRIPES_H

#include <cstddef>
#include <cstdint>

#include "fill.h"

namespace varlo {
namespace {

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
template <class Ops, bool NoNaN, bool Pointers>
void fillStripes(const FillJob& job) {
    static_assert(kSkew == 2, "the queues of shifted W and X below are two and three deep");
    using V = typename Ops::V;
    constexpr std::size_t H = kLanes, S = kSkew;
    const std::size_t n = job.n, m = job.m, steps = m + kRamp;
    const V MM = Ops::splat(job.t.MM), IM = Ops::splat(job.t.IM), DM = Ops::splat(job.t.DM);
    const V MI = Ops::splat(job.t.MI), II = Ops::splat(job.t.II);
    const V MD = Ops::splat(job.t.MD), DD = Ops::splat(job.t.DD);
    // Column c of the rows at position -c, so that a vector store of the
    // last lane puts its other lanes on columns still to be written.
    double* const rowW = job.rowW + job.rowLast;
    double* const rowX = job.rowX + job.rowLast;
    std::uint8_t* out = job.pointers;

    for (std::size_t i0 = 0; i0 < n; i0 += H) {
        // The last stripe holds row n in this lane.
        const std::size_t outLane = n - i0 < H ? n - i0 - 1 : H - 1;
        const double* profile[H];
        double rowEI[H];
        for (std::size_t k = 0; k < H; ++k) {
            profile[k] = job.profile + job.code1[i0 + k] * job.columns + job.profileBase + S * k;
            rowEI[k] = job.emissionI[job.code1[i0 + k]];
        }
        const V eI = Ops::load(rowEI);
        const double* stepD = job.stepD;
        const V leftM = Ops::load(job.leftM + i0), leftI = Ops::load(job.leftI + i0);
        const V leftD = Ops::load(job.leftD + i0);
        const V leftW = Ops::max(Ops::max(Ops::add(MM, leftM), Ops::add(IM, leftI)),
                                 Ops::add(DM, leftD));
        const V leftX = Ops::max(Ops::add(MI, leftM), Ops::add(II, leftI));

        // Step t - 1 of every lane, at first column 0. The W and X that lane
        // k reads at a step were made by lane k - 1, kSkew + 1 and kSkew
        // steps before; they wait here, shifted down one lane with the row
        // above entering lane 0.
        V M1 = leftM, D1 = leftD;
        V shiftedX1 = Ops::shiftIn(rowX - 1, leftX), shiftedX2 = Ops::shiftIn(rowX - 2, leftX);
        V shiftedW1 = Ops::shiftIn(rowW, leftW), shiftedW2 = Ops::shiftIn(rowW - 1, leftW);
        V shiftedW3 = Ops::shiftIn(rowW - 2, leftW);

        auto step = [&](std::size_t t, bool ramp, bool lastLane, bool edge)
                        __attribute__((always_inline)) {
            V M = Ops::add(Ops::loadLanes(profile, t), shiftedW1);
            V I = Ops::add(shiftedX1, eI);
            const V dFromM = Ops::add(MD, M1), dFromD = Ops::add(DD, D1);
            V D = Ops::add(Ops::max(dFromM, dFromD), Ops::load(stepD));
            stepD += H;

            if (ramp) {
                // Lanes with t - kSkew * k < 1 stand on column 0 or before it.
                const unsigned inside = (1u << ((t - 1) / S + 1)) - 1;
                M = Ops::select(inside, M, leftM);
                I = Ops::select(inside, I, leftI);
                D = Ops::select(inside, D, leftD);
                if (job.startCell && i0 == 0 && t == 1) {
                    // The start cell: M with score 0, no emission and no transition.
                    const V floorV = Ops::splat(kScoreFloor);
                    M = Ops::select(1, Ops::splat(0.0), M);
                    I = Ops::select(1, floorV, I);
                    D = Ops::select(1, floorV, D);
                }
            }

            const V mFromM = Ops::add(MM, M), mFromI = Ops::add(IM, I), mFromD = Ops::add(DM, D);
            const V bestMI = Ops::max(mFromM, mFromI);
            const V W = Ops::max(bestMI, mFromD);
            const V iFromM = Ops::add(MI, M), iFromI = Ops::add(II, I);
            const V X = Ops::max(iFromM, iFromI);
            if constexpr (Pointers) {
                // TM is M where M beats I and D, I where it does not beat I
                // but M or I beats D, and D otherwise. Planes 0 and 1 get p
                // and q with M = p & q, I = q & ~p and D = ~q; without NaNs,
                // the better of M and I beating D stands for both of the last
                // tests, and p and q are two tests as they are.
                const auto tdM = Ops::greater(dFromM, dFromD);
                const auto a = Ops::greater(mFromM, mFromI);
                const auto b = Ops::greater(NoNaN ? bestMI : mFromM, mFromD);
                const auto p = NoNaN ? a : Ops::both(a, b);
                const auto q =
                    NoNaN ? b : Ops::either(b, Ops::andNot(a, Ops::greater(mFromI, mFromD)));
                const PointerWord word = static_cast<PointerWord>(
                    Ops::pack(p, q) | Ops::pack(Ops::greater(iFromM, iFromI), tdM) << 8);
                __builtin_memcpy(out, &word, sizeof word);
                out += sizeof word;
            }

            if (!ramp && lastLane) {
                // The other lanes that a variant stores land on the next
                // columns of the row, which lane 0 has read already and the
                // last lane writes again in steps to come.
                Ops::storeLast(rowW - (t - S * (H - 1)), W);
                Ops::storeLast(rowX - (t - S * (H - 1)), X);
            } else if (!ramp || t > S * outLane) {
                *(rowW - (t - S * outLane)) = Ops::lane(W, outLane);
                *(rowX - (t - S * outLane)) = Ops::lane(X, outLane);
            }
            if (edge && t >= m && (t - m) % S == 0) {
                // Lane (t - m) / kSkew stands on column m.
                const std::size_t k = (t - m) / S;
                job.rightM[i0 + k] = Ops::lane(M, k);
                job.rightI[i0 + k] = Ops::lane(I, k);
                job.rightD[i0 + k] = Ops::lane(D, k);
            }
            M1 = M;
            D1 = D;
            // Lane 0 of step t + 2 reads X(i0 - 1, t + 2) and lane 0 of step
            // t + 3 reads W(i0 - 1, t + 2): columns the writes above have
            // not reached.
            shiftedX1 = shiftedX2;
            shiftedX2 = Ops::shiftIn(rowX - (t + 2), X);
            shiftedW1 = shiftedW2;
            shiftedW2 = shiftedW3;
            shiftedW3 = Ops::shiftIn(rowW - (t + 2), W);
        };

        // The ramp, the steps before any lane reaches column m, and the rest.
        const bool edge = job.keepRight || i0 + H >= n;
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
        *rowW = Ops::lane(leftW, outLane);
        *rowX = Ops::lane(leftX, outLane);
    }
}

template <class Ops>
void fillStripes(const FillJob& job) {
    if (!job.pointers)
        fillStripes<Ops, true, false>(job);
    else if (job.noNaN)
        fillStripes<Ops, true, true>(job);
    else
        fillStripes<Ops, false, true>(job);
}

}  // namespace
}  // namespace varlo

#endif
