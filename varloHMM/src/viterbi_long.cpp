#include "viterbi.h"

#include <algorithm>
#include <cstdint>

#include <varlo/kernel/fill.h>
#include <varlo/memory/storage.h>
#include <varlo/kernel/tiles.h>
#include <varlo/kernel/traceback.h>

namespace hmm {

bool fillsInTiles(std::size_t n, std::size_t m, std::size_t tileRows, std::size_t tileCols) {
    // Pairs that varlo fills as one tile go to the lane batches, unless
    // they would fill few lanes of one (viterbi.cpp).
    if (tileRows > 0 && tileCols > 0) return true;
    return static_cast<double>(n) * static_cast<double>(m) > varlo::kOneTileCells;
}

PathResult alignLong(const Model& md, Sequence x, Sequence y, const varlo::Control& control) {
    using varlo::kLanes;
    // a > b ? a : b, as the fill chooses.
    auto better = [](double a, double b) { return a > b ? a : b; };
    const std::size_t n = x.length, m = y.length;
    const double none = -__builtin_inf();
    const bool global = md.type == Type::Global, local = md.type == Type::Local;
    varlo::StoragePlan plan("working storage", n, m);
    const std::size_t codeCount = n + kLanes;
    int largest1 = 0;
    for (std::size_t i = 0; i < n; ++i) largest1 = std::max<int>(largest1, x.codes[i]);
    const varlo::Profiles profiles(m, largest1);
    // The profiles, the D emissions of each step, the borders (VD of row 0,
    // W and X of row 0, VI of column 0 and the three lefts) and the flanks:
    // seq1's, and for global-local the scores of column m, for local
    // seq2's with their values at each step.
    const std::size_t flankCount =
        global ? 0 : local ? 2 * (n + 1) + 2 * (m + 1) + 2 * profiles.stepDoubles()
                           : 2 * (n + 1) + 3 * n;
    const std::size_t scoreCount = profiles.profileDoubles() + profiles.stepDoubles() +
                                   3 * (m + 1) + 4 * (n + 1) + flankCount;
    varlo::Workspace workspace(plan);
    const std::size_t codePart = workspace.reserve<std::uint8_t>(codeCount);
    const std::size_t scorePart = workspace.reserve<double>(scoreCount);

    varlo::FillJob base{};
    base.columns = profiles.columns;
    base.profileBase = profiles.profileBase;
    base.emissionI = md.eI;
    base.t = varlo::Transitions{md.MM, md.IM, md.DM, md.MI, md.II, md.MD, md.DD};
    base.noNaN = true;
    varlo::Tiles tiles(base, n, m, control, 0.0, 0.0, local);
    tiles.reserve(workspace);
    plan.require();
    workspace.allocate();
    tiles.attach(workspace);
    std::uint8_t* const codes = workspace.part<std::uint8_t>(codePart);
    std::copy(x.codes, x.codes + n, codes);
    std::fill(codes + n, codes + codeCount, 0);
    base.code1 = codes;

    double* const profile = workspace.part<double>(scorePart);
    double* const stepD = profile + profiles.profileDoubles();
    double* const rowD = stepD + profiles.stepDoubles();  // VD(0, c)
    double* const topW = rowD + (m + 1);
    double* const topX = topW + (m + 1);
    double* const colI = topX + (m + 1);          // VI(r, 0)
    double* const leftM = colI + (n + 1);
    double* const leftI = leftM + (n + 1);
    double* const leftD = leftI + (n + 1);
    const ReadScores read = readScores(md, y);
    profiles.fill(
        read.codes, m,
        [&](std::size_t c1, std::uint8_t c2) { return read.eM[c1 * read.width + c2]; },
        [&](std::uint8_t c2) { return read.eD[c2]; }, profile, stepD);
    base.profile = profile;
    base.stepD = stepD;

    // The flanks as the lane fill makes them: before and after row r of
    // seq1 (Begin at (r, 0) and End at (r, m) of global-local) and column c
    // of seq2. Local Begin and End at (r, c) are the sums of both.
    auto flanks = [&](const std::uint8_t* codes, std::size_t length, const double* f,
                      double* before, double* after) {
        before[0] = md.exit;
        for (std::size_t i = 1; i <= length; ++i)
            before[i] = (before[i - 1] + md.loop) + f[codes[i - 1]];
        after[length] = md.exit;
        for (std::size_t i = length; i-- > 0;)
            after[i] = (after[i + 1] + md.loop) + f[codes[i]];
    };
    double* const flankB = leftD + (n + 1);
    double* const flankE = flankB + (n + 1);
    if (!global) flanks(x.codes, n, md.fX, flankB, flankE);
    const varlo::Column lastColumn = varlo::Column::from(flankE + (n + 1), n);
    double* const colB = flankE + (n + 1);
    double* const colE = colB + (m + 1);
    if (local) {
        flanks(read.codes, m, read.fY, colB, colE);
        // Each lane's column at each step, as Profiles lays out stepD; the
        // fill ends nothing off the grid.
        double* const stepB = colE + (m + 1);
        double* const stepE = stepB + profiles.stepDoubles();
        for (std::size_t step = 1; step <= profiles.steps; ++step)
            for (std::size_t k = 0; k < kLanes; ++k) {
                const std::size_t j = step - varlo::kSkew * k;
                const bool inside = step > varlo::kSkew * k && j <= m;
                stepB[(step - 1) * kLanes + k] = inside ? colB[j] : none;
                stepE[(step - 1) * kLanes + k] = inside ? colE[j] : 0.0;
            }
        base.beginRow = flankB + 1;
        base.endRow = flankE + 1;
        base.stepB = stepB;
        base.stepE = stepE;
        base.end = md.End;
    } else if (!global) {
        tiles.keepLastColumn(lastColumn);
    }

    // The borders, cell by cell as the lane fill makes them: Begin holds M
    // at (0, 0) only (global), on all of column 0 (global-local) or on
    // every border cell (local); row 0 has only D and column 0 only I.
    auto Mst = [&](std::size_t r, std::size_t c) {
        if (local) return flankB[r] + colB[c];
        return c > 0 ? none : !global ? flankB[r] : r == 0 ? 0.0 : none;
    };
    auto rowM = [&](std::size_t c) { return Mst(0, c); };
    rowD[0] = none;
    for (std::size_t c = 1; c <= m; ++c)
        rowD[c] = better(md.MD + rowM(c - 1), md.DD + rowD[c - 1]) + read.eD[read.codes[c - 1]];
    for (std::size_t c = 0; c <= m; ++c) {
        topW[c] = better(better(md.MM + rowM(c), md.IM + none), md.DM + rowD[c]);
        topX[c] = better(md.MI + rowM(c), md.II + none);
    }
    colI[0] = none;
    for (std::size_t r = 1; r <= n; ++r) {
        colI[r] = better(md.MI + Mst(r - 1, 0), md.II + colI[r - 1]) + md.eI[x.codes[r - 1]];
        leftM[r - 1] = Mst(r, 0);
        leftI[r - 1] = colI[r];
        leftD[r - 1] = none;
    }
    tiles.useBorders(varlo::Borders{{topW, topX}, {leftM, leftI, leftD}});

    double last[3];
    tiles.forward(control, last);
    // The best end, a tie going to the later row, column and state: global
    // ends at (n, m), global-local on any row of column m, local anywhere.
    varlo::CellEnd best{none, n, m, 0};
    auto endAt = [&](std::size_t r, std::size_t c, const double (&v)[3], double flank) {
        for (int s = 0; s < 3; ++s) {
            const double score = (v[s] + md.End) + flank;
            if (score >= best.score) best = varlo::CellEnd{score, r, c, s};
        }
    };
    if (global) {
        endAt(n, m, last, 0.0);
    } else if (!local) {
        endAt(0, m, {rowM(m), none, rowD[m]}, flankE[0]);
        for (std::size_t r = 1; r <= n; ++r)
            endAt(r, m, {lastColumn.M[r - 1], lastColumn.I[r - 1], lastColumn.D[r - 1]},
                  flankE[r]);
    } else {
        for (std::size_t c = 0; c <= m; ++c) endAt(0, c, {rowM(c), none, rowD[c]}, flankE[0] + colE[c]);
        for (std::size_t r = 1; r <= n; ++r)
            endAt(r, 0, {Mst(r, 0), colI[r], none}, flankE[r] + colE[0]);
        const varlo::CellEnd inner = tiles.bestEnd();
        if (inner.row > 0 && varlo::Tiles::replaces(inner, best)) best = inner;
    }
    const auto stateOf = [](int s) { return s == 0 ? varlo::kM : s == 1 ? varlo::kI : varlo::kD; };
    // A path that ends on the border lies on it only.
    const bool onBorder = best.row == 0 || best.col == 0;
    varlo::TraceEnd stop{best.row, best.col, stateOf(best.state), false};
    std::string inner;
    if (!onBorder) inner = tiles.trace(stateOf(best.state), best.row, best.col, control, &stop);

    // The walk goes on along the border, from the step out of the cell where
    // it stopped; states are 0 (M, or Begin), 1 (I) and 2 (D).
    auto VI = [&](std::size_t r, std::size_t c) { return c == 0 ? colI[r] : none; };
    auto VD = [&](std::size_t r, std::size_t c) { return r == 0 ? rowD[c] : none; };
    std::size_t r = stop.row, c = stop.col;
    int s = stop.state == varlo::kM ? 0 : stop.state == varlo::kI ? 1 : 2;
    std::string prefix;
    for (bool first = !onBorder; !stop.begun; first = false) {
        if (!first) {
            if (s == 0 || (s == 1 && r == 0) || (s == 2 && c == 0)) break;
            prefix.push_back(s == 1 ? 'I' : 'D');
        }
        if (s == 0) {
            if (r == 0 || c == 0) break;
            --r;
            --c;
            const double wM = md.MM + Mst(r, c), wI = md.IM + VI(r, c), wD = md.DM + VD(r, c);
            s = better(wM, wI) > wD ? (wM > wI ? 0 : 1) : 2;
        } else if (s == 1) {
            --r;
            s = md.MI + Mst(r, c) > md.II + VI(r, c) ? 0 : 1;
        } else {
            --c;
            s = md.MD + Mst(r, c) > md.DD + VD(r, c) ? 0 : 2;
        }
    }
    std::reverse(prefix.begin(), prefix.end());
    PathResult out;
    out.score = best.score;
    out.path = prefix + inner;
    out.start1 = r + 1;
    out.start2 = c + 1;
    out.end1 = best.row;
    out.end2 = best.col;
    return out;
}

}  // namespace hmm
