// Probabilities of a pair under the model: the forward sum over all paths,
// the backward pass, posteriors of M, I and D at each cell, the expected
// counts of Baum-Welch, and the maximum expected accuracy path. The passes
// read the model (engine_model.h) in probabilities; the decode and the score of a
// path read it in logs.
// Plain C++: no R types cross this interface.
#ifndef VARLOHMM_PROBS_H
#define VARLOHMM_PROBS_H

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine_buffer.h"
#include "engine_model.h"

namespace hmm {
namespace probs {

// Expected counts over the paths of a pair given the pair: transitions
// (Begin counted as M, since it moves as M does) and emissions by code.
struct Counts {
    double MM = 0, MI = 0, MD = 0, IM = 0, II = 0, DM = 0, DD = 0;
    double M[kCodes * kCodes] = {}, I[kCodes] = {}, D[kCodes] = {};
    void add(const Counts& o);
    bool finite() const;
};

// A cell kept by a sparse grid: its posterior p in state (0 M, 1 I, 2 D).
struct KeptCell {
    double p;
    std::uint32_t i, j;
    int state;
};

// Posterior probabilities of M, I and D at every cell (i, j), 0 <= i <= n,
// 0 <= j <= m, column-major: cell (i, j) at i + j * (n + 1). Where M is
// null, the grid is sparse: the cells whose posterior is at least
// `threshold` are appended to `kept` in the order the backward reaches
// them, so that it holds what it keeps and not the whole grid.
struct Grid {
    double *M, *I, *D;
    double threshold = 0;
    std::vector<KeptCell>* kept = nullptr;
    // Room for `cells` more cells, so that keeping them allocates nothing.
    void roomFor(std::size_t cells) const {
        const std::size_t want = kept->size() + 3 * cells;
        if (kept->capacity() < want) kept->reserve(std::max(want, 2 * kept->capacity()));
    }
    void keep(std::size_t i, std::size_t j, double pM, double pI, double pD) const {
        const std::uint32_t a = static_cast<std::uint32_t>(i), b = static_cast<std::uint32_t>(j);
        if (pM >= threshold) kept->push_back({pM, a, b, 0});
        if (pI >= threshold) kept->push_back({pI, a, b, 1});
        if (pD >= threshold) kept->push_back({pD, a, b, 2});
    }
};

// Buffers of one thread, grown as needed and reused from pair to pair.
struct Workspace {
    std::vector<double> rolling, profile, store, checkpoints, ex, ey, lx, ly, rows;
    std::vector<long long> xAt, xRow, yCol;
    std::vector<int> exponent, backExponent;
    std::vector<long> scaleSum;
    std::vector<std::size_t> offset;
    std::vector<std::uint8_t> x, y, pointers;
};

// Natural-log P(x, y) summed over every path: the forward pass, and a
// backward pass that only scales, for the bound of kCertifiedLoss, in O(n)
// memory. Codes are 0..14. Both passes look at `stop` (where given)
// every few diagonals, and return NaN soon after it is set.
double logLikelihood(const std::uint8_t* x, std::size_t n, const std::uint8_t* y, std::size_t m,
                     const Model& model, Workspace& work,
                     const std::atomic<bool>* stop = nullptr);

// Forward and backward: returns log P(x, y), adds the pair's expected counts
// to `counts` and writes the posteriors into `grid`, where given. Forward
// values are kept for every cell while that takes at most `storeBytes`;
// beyond it, only checkpoint diagonals are kept and each block of diagonals
// is filled again during the backward pass.
double forwardBackward(const std::uint8_t* x, std::size_t n, const std::uint8_t* y,
                       std::size_t m, const Model& model, Workspace& work, Counts* counts,
                       const Grid* grid, std::size_t storeBytes,
                       const std::atomic<bool>* stop = nullptr);

// What underflow may cost the scaled passes, which divide each row (lanes)
// or anti-diagonal by a power of two. Every operation rounds to nearest,
// so one whose result falls below the smallest normal double is off by at
// most 2^-1075 in the units of its row (a path lost to 0 is one such
// error), and a cell takes fewer than 64 operations over all its states;
// elsewhere an operation's error is relative, as in any pass. An error dv
// at a forward cell c changes f at every later cell x by dv G(c, x), G
// the sum of the paths from c to x, and G(c, x) b(x) <= b(c): so, relative
// to P, it moves any posterior f(x) b(x) / P, any count and P itself by at
// most dv b(c) / P; a backward error dv at c likewise by dv f(c) / P. With
// a row's values f 2^-S and b 2^-F, each below 2^e of its largest (eF and
// eB), the errors of a pair move its results by at most
//   sum over rows of cells(row) 2^-1069 2^(S + F) (2^eF + 2^eB) / P
// to first order in the errors, which the backward sums as it goes. Where
// that is at most kCertifiedLoss the passes keep their result; else the
// pair is done again by extendedForwardBackward() (probs_extended.h), in which
// no value underflows. Scaled values stay within a few sums of products of
// probabilities of their row's largest, far from overflow, but the weight
// 2^(S + F) / P of a row need not: a weight that could overflow what it
// multiplies, and counts that are not finite, send the pair there too.
constexpr double kCertifiedLoss = 1e-13;

constexpr double kLog2 = 0.69314718055994530942;

// In every file its own copy, for the instructions that file compiles for.
namespace {
// frexp's exponent of a positive finite value (0 for 0, Inf or NaN), read
// from the bits where the value is normal: the power of two a row or a
// diagonal is scaled by.
inline int exponentOf(double largest) {
    if (!(largest > 0 && largest <= DBL_MAX)) return 0;
    std::uint64_t b;
    std::memcpy(&b, &largest, sizeof b);
    const int field = static_cast<int>(b >> 52);
    if (field > 0) return field - 1022;
    int e = 0;
    std::frexp(largest, &e);
    return e;
}
}  // namespace

// Short pairs of every type (each sequence of at most kLaneLength bases)
// are filled eight at a time, one pair per lane of a vector; their forward
// and counts take the same operations whatever the pairs beside them.
constexpr std::size_t kLaneLength = 4096;
constexpr std::size_t kProbLanes = 8;
inline bool inLanes(std::size_t n, std::size_t m) {
    return n > 0 && m > 0 && n <= kLaneLength && m <= kLaneLength;
}
struct LanePair {
    const std::uint8_t* x;
    std::size_t n;
    const std::uint8_t* y;
    std::size_t m;
};
// The sums that a batch's backward gathers over its lower or its upper
// rows, lane by lane, before the counts follow from them.
struct LaneSums {
    double moves[2][kProbLanes], occ[3][kProbLanes], toEnd[3][kProbLanes];
    double byY[kProbLanes][kCodes];
    double loss[kProbLanes];
    Counts counts[kProbLanes];
};
struct LaneWorkspace {
    Buffer<double> doubles;
    std::vector<int> ints;
    std::vector<long long> offsets;
    std::vector<std::uint8_t> codes;
    std::vector<std::uint64_t> masks;
    std::vector<LaneSums> sums;
};
// A batch of lanesBatch() with counts, shared by two threads. The backward
// sums its lower rows and its upper rows apart, at a row fixed by the
// batch, and adds the two, whether one thread does both or two do one each:
// then the counts are the same bits either way. Each of the two fills the
// forward; the upper also runs the backward over the lower rows, without
// sums, to where its own start. Whichever ends second finishes the batch.
struct LaneSplit {
    LaneSums sums[2];
    std::vector<double> posteriors;
    std::atomic<int> ended{0};
    double logLik[kProbLanes];
    Counts counts[kProbLanes];
};
// Up to eight pairs that inLanes() takes: log P(x, y) of each into
// logLik[k], and where counts is given, each pair's expected counts added
// to counts[k] (nothing for a pair of probability 0). A pair whose passes
// do not keep their result (beyond the bound of kCertifiedLoss, or with
// its end so far below the rest of its last row that it would be) is done
// again: a global pair first in the lanes with its columns scaled too,
// then, where that fails as well, alone, by logLikelihood() or
// forwardBackward() (with `alone` and storeBytes), which bound themselves
// likewise. Looks at `stop` every few rows; once it is set, the results
// are not to be read.
void lanesBatch(const LanePair* pairs, std::size_t count, const Model& model,
                LaneWorkspace& work, Workspace& alone, std::size_t storeBytes, double* logLik,
                Counts* counts, const std::atomic<bool>* stop = nullptr);
// Half `half` (0 the lower rows, 1 the upper) of lanesBatch() with counts,
// the pairs of a batch and split ready from prepareSplit(). Returns true to
// the half that ended second, once split.logLik and split.counts hold what
// lanesBatch() would have given.
void prepareSplit(const LanePair* pairs, std::size_t count, LaneSplit& split);
bool lanesBatchHalf(const LanePair* pairs, std::size_t count, const Model& model,
                    LaneWorkspace& work, Workspace& alone, std::size_t storeBytes,
                    LaneSplit& split, int half, const std::atomic<bool>* stop = nullptr);

// A path of the model, with the posterior of each of its core columns.
struct Decoded {
    std::string path;
    std::size_t start1 = 0, end1 = 0, start2 = 0, end2 = 0;
    std::vector<double> confidence;
};

// The maximum expected accuracy path of the type (the path whose M columns
// have the largest sum of posteriors; gaps add 0), from a posterior grid.
// Where `model` (in logs) is given, the path takes no move and pairs no
// bases that the model gives probability 0, so that it is a path the model
// can emit wherever the pair has one.
void decodeMEA(const std::uint8_t* x, std::size_t n, const std::uint8_t* y, std::size_t m,
               Type type, const Grid& grid, const Model* model, Workspace& work,
               Decoded& out);

// The posterior of each core column of out.path, from a posterior grid.
void pathConfidence(std::size_t n, const Grid& grid, Decoded& out);
// The score of a path under the model in logs (with the flanks of the
// type): Begin, the core's transitions and emissions, End.
double scorePath(const std::uint8_t* x, std::size_t n, const std::uint8_t* y, std::size_t m,
                 const Model& model, const Decoded& decoded);

}  // namespace probs
}  // namespace hmm

#endif
