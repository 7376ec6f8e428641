// One anti-diagonal of the forward or the backward pass: what the passes
// of probs_diagonals.cpp hand to the fill of a diagonal, and the fills,
// chosen at run time (see varlo/simd/dispatch.h; every variant gives the
// same bits, doing every cell's operations in the same order).
#ifndef VARLOHMM_DIAGONALS_H
#define VARLOHMM_DIAGONALS_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "probs.h"

namespace hmm {
namespace probs {

// One diagonal's states, each pointing at index 0 of an array with room for
// index -1.
struct Diag {
    double *M, *I, *D, *B, *Z;
};

inline std::size_t low(std::size_t d, std::size_t m) { return d > m ? d - m : 0; }
inline std::size_t high(std::size_t d, std::size_t n) { return d < n ? d : n; }

// The room past a diagonal's last cell, and past the end of each array that
// its cells read along x or y: a fill takes kPast cells at once, its last
// vector reaching beyond the diagonal (those lanes' values are never used).
constexpr std::size_t kPast = 8;

// The rows of each array along x, and the columns of each along y, that
// logLikelihood() holds for a pair of n x m: all of them (and the room
// beside them), or along a sequence much the longer, a window of a few
// times the cells of a diagonal, moved along it as the passes go.
inline std::size_t windowRows(std::size_t n, std::size_t m) {
    const std::size_t whole = n + 3 + kPast, window = 4 * (m + 3 + kPast);
    return window < whole ? window : whole;
}
inline std::size_t windowColumns(std::size_t n, std::size_t m) {
    const std::size_t whole = m + 2 + kPast, window = 4 * (n + 3 + kPast);
    return window < whole ? window : whole;
}

// A pair made ready: padded codes (position 0 and n + 1 hold code 0, and so
// does the room past them), and what the cells of a diagonal read in order.
// Along x, by row i: ex, eI(x_i); lx, the flank loop times the flank
// emission of x_i (0 where the type has no such flank); xAt, x_i times
// `stride` plus i. Along y, backwards, column j at m + 1 - j, so that a
// diagonal's cells read forwards: ey, eD(y_j); ly, y's flank as lx is x's;
// profile, eM(c, y_j) at c * stride + m + 1 - j. Where every code is A, C,
// G or T (bases), also table, eM(x, y) at 4 x + y, xRow, 4 x_i by row, and
// yCol, y_j backwards. The arrays along x (x, ex, lx, xAt, xRow) and the
// diagonals hold `width` rows from row first - 1 on (all rows where first
// is 0 and width n + 3 + kPast), each pointed at as if it held every row;
// those along y (ey, ly, yCol) `stride` positions from yFirst on, likewise,
// and the profile the same positions by code, from its start. seq1 and
// seq2 are x and y unpadded.
struct Prepared {
    const std::uint8_t *x, *y, *seq1, *seq2;
    std::size_t first, yFirst;
    std::size_t n, m, D, width, stride;
    const Model* p;
    const double *profile, *ex, *ey, *lx, *ly;
    const long long *xAt, *xRow, *yCol;
    bool bases;
    double table[16] = {};
    bool local;
    const std::atomic<bool>* stop;
    const struct DiagonalFills* fills;
};

// Forward of diagonal d >= 1 into cur from p1 (d - 1) and p2 (d - 2), whose
// values are scaled by 2^-s1 and 2^-s2 relative to cur's. `tail` carries the
// end state of the last row (local) or of the last column (otherwise) from
// diagonal d - 1 to d. Returns the largest value of the diagonal.
using ForwardDiag = double (*)(const Prepared& P, std::size_t d, Diag cur, Diag p1, Diag p2,
                               int s1, int s2, double& tail);
// Backward of diagonal d into cur from q1 (d + 1) and q2 (d + 2), scaled
// likewise; cur.B holds End E(i,j) for the local type, and `tail` E of the
// last column's cell otherwise. With the counts, the transition sums of the
// diagonal's cells go to sums (MM, MI, MD, IM, II, DM, DD), each in the
// scale of the cells it moves to, from the forward values fM, fI, fD and fB
// of the diagonal (index i - lo). Returns the largest value.
using BackwardDiag = double (*)(const Prepared& P, std::size_t d, Diag cur, Diag q1, Diag q2,
                                int s1, int s2, double& tail, const double* fM,
                                const double* fI, const double* fD, const double* fB,
                                double* sums);

// [local]; backward [local][sums].
struct DiagonalFills {
    ForwardDiag forward[2];
    BackwardDiag backward[2][2];
};

// One variant an instruction set, the portable one where the build
// compiles no other.
DiagonalFills diagonalsPortable();
DiagonalFills diagonalsAvx2();
DiagonalFills diagonalsAvx512();

}  // namespace probs
}  // namespace hmm

#endif
