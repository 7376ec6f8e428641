// The maximum expected accuracy path, the posterior of each column of a
// path, and the log score of a path.
//
// MEA recursion over a posterior grid P, with A* the better of Begin (0,
// where the type lets a core begin) and AM:
//   AM(i,j) = P_M(i,j) + max(A*(i-1,j-1), AI(i-1,j-1), AD(i-1,j-1))
//   AI(i,j) = max(A*(i-1,j), AI(i-1,j))
//   AD(i,j) = max(A*(i,j-1), AD(i,j-1))
// Each max takes the earliest of the candidates as written among equals, and
// Begin wins a tie with AM, so that gaps that add nothing go to the flanks
// where the type has them. The end is the first strict maximum in the order
// of the cells (rows, then columns; M, I, D), among the cells where the
// type lets a core end; for local, an empty core (0) comes before them all.
#include <limits>

#include "probs.h"

namespace hmm {
namespace probs {

namespace {

constexpr double kNone = -std::numeric_limits<double>::infinity();

// Pointer bits of a cell: TM (0 from A*, 1 from I, 2 from D), TI from I,
// TD from D, and A* being Begin.
constexpr std::uint8_t kMfromI = 1, kMfromD = 2, kIfromI = 4, kDfromD = 8, kBegin = 16;

}  // namespace

void pathConfidence(std::size_t n, const Grid& grid, Decoded& out) {
    out.confidence.resize(out.path.size());
    std::size_t i = out.start1 - 1, j = out.start2 - 1;
    for (std::size_t k = 0; k < out.path.size(); ++k) {
        const char s = out.path[k];
        if (s != 'D') ++i;
        if (s != 'I') ++j;
        const std::size_t cell = i + j * (n + 1);
        out.confidence[k] = s == 'M' ? grid.M[cell] : s == 'I' ? grid.I[cell] : grid.D[cell];
    }
}

void decodeMEA(const std::uint8_t* x, std::size_t n, const std::uint8_t* y, std::size_t m,
               Type type, const Grid& grid, const Model* model, Workspace& work,
               Decoded& out) {
    const std::size_t rows = n + 1, cols = m + 1;
    // The moves a path may take: all, or those of the model of probability
    // above 0 (Begin moves as M). End and the flanks are never 0.
    auto can = [&](double logProb) { return !model || logProb > kNone; };
    const bool mm = can(model ? model->MM : 0), im = can(model ? model->IM : 0),
               dm = can(model ? model->DM : 0), mi = can(model ? model->MI : 0),
               md = can(model ? model->MD : 0), ii = can(model ? model->II : 0),
               dd = can(model ? model->DD : 0);
    // The table of the pairs of bases, only where some pair has probability 0.
    const double* eM = nullptr;
    for (int c = 0; model && c < kCodes * kCodes; ++c)
        if (!can(model->eM[c])) eM = model->eM;
    work.pointers.assign(rows * cols, 0);
    // Two rows of A*, AI and AD.
    std::vector<double>& a = work.lx;
    a.assign(6 * cols, kNone);
    double *starPrev = a.data(), *iPrev = starPrev + cols, *dPrev = iPrev + cols;
    double *star = dPrev + cols, *ai = star + cols, *ad = ai + cols;
    double best = type == Type::Local ? 0.0 : kNone;
    std::size_t bi = 0, bj = 0;
    int bs = -1;  // -1: empty core; 0: A*, 1: I, 2: D
    for (std::size_t i = 0; i <= n; ++i) {
        for (std::size_t j = 0; j <= m; ++j) {
            std::uint8_t ptr = 0;
            double vm = kNone, vi = kNone, vd = kNone;
            if (i > 0 && j > 0 && (!eM || can(eM[x[i - 1] * kCodes + y[j - 1]]))) {
                double t = mm ? starPrev[j - 1] : kNone;
                if (im && iPrev[j - 1] > t) t = iPrev[j - 1], ptr = kMfromI;
                if (dm && dPrev[j - 1] > t) t = dPrev[j - 1], ptr = kMfromD;
                vm = grid.M[i + j * rows] + t;
            }
            if (i > 0) {
                vi = mi ? starPrev[j] : kNone;
                if (ii && iPrev[j] > vi) vi = iPrev[j], ptr |= kIfromI;
            }
            if (j > 0) {
                vd = md ? star[j - 1] : kNone;
                if (dd && ad[j - 1] > vd) vd = ad[j - 1], ptr |= kDfromD;
            }
            const bool begins =
                type == Type::Local || (type == Type::GlobalLocal ? j == 0 : i == 0 && j == 0);
            double vs = vm;
            if (begins && !(vm > 0.0)) vs = 0.0, ptr |= kBegin;
            star[j] = vs;
            ai[j] = vi;
            ad[j] = vd;
            work.pointers[i + j * rows] = ptr;
            const bool ends =
                type == Type::Local || (type == Type::GlobalLocal ? j == m : i == n && j == m);
            if (ends) {
                // A* that is Begin here would be an empty core.
                if (!(ptr & kBegin) && vs > best) best = vs, bi = i, bj = j, bs = 0;
                if (vi > best) best = vi, bi = i, bj = j, bs = 1;
                if (vd > best) best = vd, bi = i, bj = j, bs = 2;
            }
        }
        std::swap(starPrev, star);
        std::swap(iPrev, ai);
        std::swap(dPrev, ad);
    }
    // An empty core ends, and starts, at (0, 0).
    out.path.clear();
    out.end1 = bi;
    out.end2 = bj;
    std::size_t i = bi, j = bj;
    int s = bs;
    while (s >= 0) {
        const std::uint8_t ptr = work.pointers[i + j * rows];
        if (s == 0) {
            if (ptr & kBegin) break;
            out.path.push_back('M');
            s = ptr & kMfromI ? 1 : ptr & kMfromD ? 2 : 0;
            --i;
            --j;
        } else if (s == 1) {
            out.path.push_back('I');
            s = ptr & kIfromI ? 1 : 0;
            --i;
        } else {
            out.path.push_back('D');
            s = ptr & kDfromD ? 2 : 0;
            --j;
        }
    }
    out.path.assign(out.path.rbegin(), out.path.rend());
    out.start1 = i + 1;
    out.start2 = j + 1;
    pathConfidence(n, grid, out);
}

double scorePath(const std::uint8_t* x, std::size_t n, const std::uint8_t* y, std::size_t m,
                 const Model& p, const Decoded& decoded) {
    std::size_t i = decoded.start1 - 1, j = decoded.start2 - 1;
    double score = 0;
    // Prefix flanks, then the core from Begin (which moves as M), then End
    // and the suffix flanks.
    auto flank = [&](const std::uint8_t* s, std::size_t from, std::size_t to, const double* f) {
        double r = p.exit;
        for (std::size_t k = from; k < to; ++k) r += p.loop + f[s[k]];
        return r;
    };
    if (p.type != Type::Global) score += flank(x, 0, i, p.fX);
    if (p.type == Type::Local) score += flank(y, 0, j, p.fY);
    char prev = 'M';
    for (const char s : decoded.path) {
        if (s == 'M') {
            score += (prev == 'M' ? p.MM : prev == 'I' ? p.IM : p.DM) + p.eM[x[i] * kCodes + y[j]];
            ++i;
            ++j;
        } else if (s == 'I') {
            score += (prev == 'M' ? p.MI : prev == 'I' ? p.II : kNone) + p.eI[x[i]];
            ++i;
        } else {
            score += (prev == 'M' ? p.MD : prev == 'D' ? p.DD : kNone) + p.eD[y[j]];
            ++j;
        }
        prev = s;
    }
    score += p.End;
    if (p.type != Type::Global) score += flank(x, i, n, p.fX);
    if (p.type == Type::Local) score += flank(y, j, m, p.fY);
    return score;
}

}  // namespace probs
}  // namespace hmm
