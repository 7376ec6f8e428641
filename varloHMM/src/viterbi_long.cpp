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

PathResult alignLongGlobal(const Model& md, Sequence x, Sequence y, const varlo::Control& control) {
    using varlo::kLanes;
    // a > b ? a : b, as the fill chooses.
    auto better = [](double a, double b) { return a > b ? a : b; };
    const std::size_t n = x.length, m = y.length;
    const double none = -__builtin_inf();
    varlo::StoragePlan plan("working storage", n, m);
    const std::size_t codeCount = n + kLanes;
    int largest1 = 0;
    for (std::size_t i = 0; i < n; ++i) largest1 = std::max<int>(largest1, x.codes[i]);
    const varlo::Profiles profiles(m, largest1);
    // The profiles, the D emissions of each step, and the borders: VD of
    // row 0, W and X of row 0, VI of column 0 and the three lefts.
    const std::size_t scoreCount =
        profiles.profileDoubles() + profiles.stepDoubles() + 3 * (m + 1) + 4 * (n + 1);
    varlo::Workspace workspace(plan);
    const std::size_t codePart = workspace.reserve<std::uint8_t>(codeCount);
    const std::size_t scorePart = workspace.reserve<double>(scoreCount);

    varlo::FillJob base{};
    base.columns = profiles.columns;
    base.profileBase = profiles.profileBase;
    base.emissionI = md.eI;
    base.t = varlo::Transitions{md.MM, md.IM, md.DM, md.MI, md.II, md.MD, md.DD};
    base.noNaN = true;
    varlo::Tiles tiles(base, n, m, control, 0.0, 0.0);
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

    // The borders, cell by cell as the lane fill makes them: Begin holds M
    // at (0, 0) only, row 0 has only D and column 0 only I.
    auto rowM = [&](std::size_t c) { return c == 0 ? 0.0 : none; };
    auto Mst = [&](std::size_t r, std::size_t c) { return r == 0 ? rowM(c) : none; };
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
        leftM[r - 1] = none;
        leftI[r - 1] = colI[r];
        leftD[r - 1] = none;
    }
    tiles.useBorders(varlo::Borders{{topW, topX}, {leftM, leftI, leftD}});

    double last[3];
    tiles.forward(control, last);
    PathResult out;
    int state = 0;
    out.score = none;
    for (int s = 0; s < 3; ++s) {
        const double c = (last[s] + md.End) + 0.0;
        if (c >= out.score) {
            out.score = c;
            state = s;
        }
    }
    const varlo::State final = state == 0 ? varlo::kM : state == 1 ? varlo::kI : varlo::kD;
    varlo::TraceEnd stop;
    const std::string inner = tiles.trace(final, control, &stop);

    // The walk goes on along the border, from the step out of the cell where
    // it stopped; states are 0 (M, or Begin at (0, 0)), 1 (I) and 2 (D).
    auto VI = [&](std::size_t r, std::size_t c) { return c == 0 ? colI[r] : none; };
    auto VD = [&](std::size_t r, std::size_t c) { return r == 0 ? rowD[c] : none; };
    std::size_t r = stop.row, c = stop.col;
    int s = stop.state == varlo::kM ? 0 : stop.state == varlo::kI ? 1 : 2;
    std::string prefix;
    for (bool first = true;; first = false) {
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
    out.path = prefix + inner;
    out.start1 = r + 1;
    out.start2 = c + 1;
    out.end1 = n;
    out.end2 = m;
    return out;
}

}  // namespace hmm
