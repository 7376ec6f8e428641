// Batches of short pairs for the lane fills: each pair's codes, emissions
// and flanks laid out lane by lane, and the fill chosen for the machine.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <varlo/simd/dispatch.h>

#include "probs_lanes.h"

namespace hmm {
namespace probs {

bool laneStopped(const std::atomic<bool>* stop) {
    return stop && stop->load(std::memory_order_relaxed);
}

namespace {

// About sqrt(N + 1) rows a block: checkpoints and a block's rows take
// about the same room.
// The backward takes rows two at a time, so a block holds an even number.
std::size_t blockOf(std::size_t N) {
    const std::size_t b = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(N + 1))));
    return b < 2 ? 2 : b + b % 2;
}

// The fill of the call's kernel (the tests choose one to check the others).
LaneProbFill fillOf(varlo::Kernel kernel) {
    return varlo::simd::pick<LaneProbFill>(kernel, fillProbLanesAvx512, fillProbLanesAvx2,
                                           fillProbLanesPortable);
}

// The binary orders by which column j lifts the values over column j - 1,
// at every kLiftEvery-th column: those that bring t, the flank's emissions
// of y_1..y_j (read as the background) lifted as far as column j - 1, back
// to [1, 2), so that a row's values stay level across it at any length
// (within the columns between two lifts, they fall by some 2 orders a
// column). Within a range that no product leaves; 0 where t is 0.
int columnShift(double t) {
    if (!(t > 0 && t <= DBL_MAX)) return 0;
    int e = 0;
    std::frexp(t, &e);
    const int d = 1 - e;
    return d < -512 ? -512 : d > 512 ? 512 : d;
}

}  // namespace

std::size_t laneScratchDoubles(std::size_t N, std::size_t M, std::size_t block, bool backward) {
    const std::size_t W = (M + 2) * kProbLanes, blocks = (N + block) / block;
    const std::size_t rows = 3 + (backward ? (blocks - 1) + (block + 1) + 3 + 2 : 3);
    return rows * 3 * W + (N + 1) * kProbLanes * (backward ? 7 : 1);
}

namespace {

// The fill of one batch, its columns scaled where `scaled`; kept[k] says
// whether lane k's result holds. With split, half `half` of it; returns
// whether this call ended the batch (and so gave its results).
bool fillBatch(const LanePair* pairs, std::size_t count, const Model& model,
               LaneWorkspace& work, bool scaled, double* logLik, Counts* counts,
               const std::atomic<bool>* stop, bool* kept, LaneSplit* split = nullptr,
               int half = 0) {
    constexpr std::size_t L = kProbLanes;
    std::size_t N = 0, M = 0;
    for (std::size_t k = 0; k < count; ++k) {
        N = pairs[k].n > N ? pairs[k].n : N;
        M = pairs[k].m > M ? pairs[k].m : M;
    }
    // The forward alone keeps no checkpoints: one block of all rows.
    const std::size_t R = N + 2, C = M + 2, block = counts ? blockOf(N) : N + 1;
    const std::size_t scratch = laneScratchDoubles(N, M, block, counts != nullptr);
    const std::size_t tables = 2 * R * L + (kPadCode + 1) * C * L + 6 * C * L + 16;
    // The fill writes all of its scratch before it reads it; the tables
    // start at 0. Every row starts a cache line, as the scratch does.
    double* d = work.doubles.reserve(scratch + tables);
    std::fill(d + scratch, d + scratch + tables, 0.0);
    work.ints.assign(3 * (N + 1) * L, 0);
    work.offsets.assign(2 * R * L + C * L, 0);
    work.codes.assign((R + C) * L, 0);
    LaneProbJob job;
    job.rowOff = work.offsets.data();
    job.rowIndex = work.offsets.data() + R * L;
    job.colIndex = job.rowIndex + R * L;
    job.rowEI = d + scratch;
    job.rowLx = job.rowEI + R * L;
    job.profile = job.rowLx + R * L;
    job.colMD = job.profile + (kPadCode + 1) * C * L;
    job.colDD = job.colMD + C * L;
    job.colEnd = job.colDD + C * L;
    job.colScale = job.colEnd + C * L;
    job.colBy = job.colScale + C * L;
    job.colSy = job.colBy + C * L;
    job.table = job.colSy + C * L;
    for (int c1 = 0; c1 < 4; ++c1)
        for (int c2 = 0; c2 < 4; ++c2) job.table[c1 * 4 + c2] = model.eM[c1 * kCodes + c2];
    job.code1 = work.codes.data();
    job.code2 = job.code1 + R * L;
    int codes1 = 1, codes2 = 1;
    const bool gl = model.type == Type::GlobalLocal, local = model.type == Type::Local;
    for (std::size_t k = 0; k < L; ++k) {
        const bool real = k < count;
        const std::size_t n = real ? pairs[k].n : 0, m = real ? pairs[k].m : 0;
        job.n[k] = n;
        job.m[k] = m;
        job.last[k] = real ? static_cast<long long>(m) : -1;
        for (std::size_t i = 0; i < R; ++i) {
            const int c = i >= 1 && i <= n ? pairs[k].x[i - 1] : kPadCode;
            job.code1[i * L + k] = static_cast<std::uint8_t>(c);
            work.offsets[i * L + k] = static_cast<long long>(c * C * L + k);
            job.rowIndex[i * L + k] = c == kPadCode ? 64 : 4 * c;
            if (c != kPadCode) {
                codes1 = c + 1 > codes1 ? c + 1 : codes1;
                job.rowEI[i * L + k] = model.eI[c];
                if (gl || local) job.rowLx[i * L + k] = model.loop * model.fX[c];
            }
        }
        for (std::size_t j = 0; j < C; ++j) job.colIndex[j * L + k] = 16;
        int shift = 0;
        // Local: y's prefix flank at each column, 2^c(j) times its own,
        // and its suffix flank, 2^(c(m) - c(j)) times.
        if (real && local) job.colBy[k] = model.exit;
        double run = local ? model.exit : 1.0;
        for (std::size_t j = 1; j <= m; ++j) {
            const int c = pairs[k].y[j - 1];
            job.colIndex[j * L + k] = c;
            job.code2[j * L + k] = static_cast<std::uint8_t>(c);
            codes2 = c + 1 > codes2 ? c + 1 : codes2;
            const double step = local ? model.loop * model.fY[c] : model.fY[c];
            const double t = run * step;
            const int d = scaled && j % kLiftEvery == 0 ? columnShift(t) : 0;
            const double s = std::ldexp(1.0, d);
            if (t > 0 && t <= DBL_MAX) run = t * s;
            shift += d;
            job.colScale[j * L + k] = s;
            if (local) job.colBy[j * L + k] = job.colBy[(j - 1) * L + k] * step * s;
            job.colMD[j * L + k] = model.MD * model.eD[c] * s;
            job.colDD[j * L + k] = model.DD * model.eD[c] * s;
            for (int c1 = 0; c1 < kCodes; ++c1)
                job.profile[(c1 * C + j) * L + k] = model.eM[c1 * kCodes + c] * s;
        }
        job.endShift[k] = shift;
        if (real && local) {
            job.colSy[m * L + k] = model.exit;
            for (std::size_t j = m; j >= 1; --j)
                job.colSy[(j - 1) * L + k] = job.colSy[j * L + k] * model.loop *
                                             model.fY[pairs[k].y[j - 1]] * job.colScale[j * L + k];
        }
        if (real) job.colEnd[m * L + k] = 1.0;
    }
    // Masks of every code, for the fill that takes any.
    work.masks.assign(static_cast<std::size_t>(kCodes) * C * L, 0);
    for (std::size_t k = 0; k < count; ++k)
        for (std::size_t j = 1; j <= pairs[k].m; ++j)
            work.masks[(job.code2[j * L + k] * C + j) * L + k] = ~std::uint64_t{0};
    job.N = N;
    job.M = M;
    job.p = &model;
    job.bases = codes1 <= 4 && codes2 <= 4;
    job.scaled = scaled;
    job.codeMask = work.masks.data();
    job.scratch = d;
    job.exponent = work.ints.data();
    job.block = block;
    job.stop = stop;
    job.wantCounts = counts != nullptr;
    for (std::size_t k = 0; k < L; ++k) {
        job.counts[k] = counts && k < count ? counts + k : nullptr;
        job.kept[k] = true;
    }
    work.sums.resize(2);
    job.part = split ? (half == 0 ? kLowerRows : kUpperRows) : kAllRows;
    job.sums = split ? split->sums : work.sums.data();
    job.posteriors = split    ? split->posteriors.data()
                     : counts ? d + scratch - 3 * (N + 1) * L
                              : nullptr;
    fillOf(model.kernel)(job);
    if (split) {
        if (split->ended.fetch_add(1, std::memory_order_acq_rel) == 0) return false;
        if (!laneStopped(stop)) {
            job.part = kFinish;
            fillOf(model.kernel)(job);
        }
    }
    for (std::size_t k = 0; k < count; ++k) {
        kept[k] = job.kept[k];
        if (kept[k]) logLik[k] = job.logLik[k];
    }
    return true;
}

// lanesBatch(), or with split one half of it: false to the half that ended
// first, which leaves the results to the other.
bool batchOf(const LanePair* pairs, std::size_t count, const Model& model,
             LaneWorkspace& work, Workspace& alone, std::size_t storeBytes, double* logLik,
             Counts* counts, const std::atomic<bool>* stop, LaneSplit* split, int half) {
    constexpr std::size_t L = kProbLanes;
    bool kept[L];
    if (!fillBatch(pairs, count, model, work, model.type != Type::Global, logLik, counts, stop, kept, split,
                   half))
        return false;
    // The bound covers what falls below the smallest double; a weight of a
    // row that overflows shows as counts that are not finite, and the pair
    // is done again.
    for (std::size_t k = 0; counts && k < count; ++k)
        if (kept[k] && !counts[k].finite()) {
            kept[k] = false;
            counts[k] = Counts();
        }
    // A global pair whose end lies far below the rest of its last row (the
    // rows of divergent pairs fall by orders across their width, since a
    // cell far left has emitted fewer bases of y): again in the lanes, its
    // columns scaled as the flanked types' are.
    if (model.type == Type::Global) {
        LanePair again[L];
        std::size_t from[L], n = 0;
        for (std::size_t k = 0; k < count; ++k)
            if (!kept[k]) {
                again[n] = pairs[k];
                from[n++] = k;
            }
        if (n > 0 && !laneStopped(stop)) {
            double ll[L];
            Counts more[L];
            bool keptAgain[L];
            fillBatch(again, n, model, work, true, ll, counts ? more : nullptr, stop, keptAgain);
            for (std::size_t q = 0; q < n; ++q) {
                if (!keptAgain[q] || (counts && !more[q].finite())) continue;
                const std::size_t k = from[q];
                kept[k] = true;
                logLik[k] = ll[q];
                if (counts) counts[k].add(more[q]);
            }
        }
    }
    for (std::size_t k = 0; k < count; ++k) {
        if (kept[k]) continue;
        const LanePair& q = pairs[k];
        if (counts) {
            counts[k] = Counts();
            logLik[k] = forwardBackward(q.x, q.n, q.y, q.m, model, alone, counts + k, nullptr,
                                        storeBytes, stop);
        } else {
            logLik[k] = logLikelihood(q.x, q.n, q.y, q.m, model, alone, stop);
        }
    }
    return true;
}

}  // namespace

void lanesBatch(const LanePair* pairs, std::size_t count, const Model& model,
                LaneWorkspace& work, Workspace& alone, std::size_t storeBytes, double* logLik,
                Counts* counts, const std::atomic<bool>* stop) {
    batchOf(pairs, count, model, work, alone, storeBytes, logLik, counts, stop, nullptr, 0);
}

void prepareSplit(const LanePair* pairs, std::size_t count, LaneSplit& split) {
    std::size_t N = 0;
    for (std::size_t k = 0; k < count; ++k) N = pairs[k].n > N ? pairs[k].n : N;
    split.posteriors.assign(3 * (N + 1) * kProbLanes, 0.0);
    split.ended.store(0);
    for (Counts& c : split.counts) c = Counts();
}

bool lanesBatchHalf(const LanePair* pairs, std::size_t count, const Model& model,
                    LaneWorkspace& work, Workspace& alone, std::size_t storeBytes,
                    LaneSplit& split, int half, const std::atomic<bool>* stop) {
    return batchOf(pairs, count, model, work, alone, storeBytes, split.logLik, split.counts, stop,
                   &split, half);
}

}  // namespace probs
}  // namespace hmm
