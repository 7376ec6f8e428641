// Forward and backward of up to eight short pairs at once, one pair per
// lane of a vector, row by row: what the batch driver (probs_lanes.cpp)
// hands to the fills, and the fills, chosen at run time (AVX-512 or AVX2
// where the machine has it; the portable fill gives the same bits, every
// lane doing its own pair's operations in the same order).
//
// Rows are scaled, each by a power of two. A row of the flanked types runs
// from Begin, which has emitted no base of y, to the end, which has emitted
// all of them (and the local type's flanks of y shrink along it): their
// columns are scaled too, column j by 2^c(j), c fixed in advance from the
// flank emissions of y_1..y_j, so that a row stays within the range of a
// double at any length. A global pair's Begin and End are single cells, but
// a divergent pair's last row may still fall too far to its end: such a
// pair is filled again with its columns scaled as well. Either way the
// backward bounds what underflow may have cost each pair (kCertifiedLoss,
// probs.h), and a pair past the bound is not kept.
#ifndef VARLOHMM_PROBS_LANES_H
#define VARLOHMM_PROBS_LANES_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "probs.h"

namespace hmm {
namespace probs {

// The code of a row past a lane's pair: its row of eM holds 0.
constexpr int kPadCode = 15;

// Scaled columns carry their power of two only every kLiftEvery columns
// (j a multiple of it), so that the fills multiply by it in those alone.
constexpr std::size_t kLiftEvery = 16;

// A batch made ready (arrays in lane layout: lane k of row i at i * 8 + k,
// of column j at j * 8 + k), which the batch driver writes and the fills
// read. Rows run 0..N + 1 and columns 0..M + 1; every
// entry past a lane's pair (and row N + 1, column M + 1) holds 0, so that
// those cells are 0 and feed nothing.
struct LaneProbJob {
    std::size_t N, M;
    std::size_t n[kProbLanes], m[kProbLanes];
    // m of each lane, -1 past the batch's pairs.
    long long last[kProbLanes];
    const Model* p;
    // rowEI: eI of x_i. rowLx: loop * fX(x_i) (global-local). rowOff: where
    // lane k's row of eM starts in profile, code * (M + 2) * 8 + k.
    double *rowEI, *rowLx;
    const long long* rowOff;
    // code1: the codes of seq1 (kPadCode past a lane's end).
    std::uint8_t* code1;
    // code2: the codes of seq2, lane k of column j at j * 8 + k.
    std::uint8_t* code2;
    // profile[code * (M + 2) * 8 + j * 8 + k]: eM(code, y_j) of lane k.
    double* profile;
    // colMD, colDD: MD and DD times eD(y_j), the moves into D at column j;
    // colEnd: 1 in lane k's last column m_k.
    double *colMD, *colDD, *colEnd;
    // Where scaled (local, global-local, a global pair filled again), column
    // j's values are 2^c(j) times what they are, c(0) = 0: colScale holds
    // 2^(c(j) - c(j - 1)), which profile, colMD and colDD already hold (and
    // the table does not), 1 but where j is a multiple of kLiftEvery, and
    // endShift c(m) of each lane, which its log-likelihood takes off.
    bool scaled;
    double* colScale;
    int endShift[kProbLanes];
    // Local: colBy, y's prefix flank at column j, 2^c(j) times its own
    // (exit at column 0), and colSy, its suffix flank, 2^(c(m) - c(j))
    // times (exit at column m); both 0 past a lane's pair.
    double *colBy, *colSy;
    // Set where every code of the batch is A, C, G or T: then table holds
    // eM(x, y) at 4 x + y, rowIndex 4 x (64 past a lane's pair) and
    // colIndex y (16 past it), for the fills that look eM up.
    bool bases;
    double* table;
    long long *rowIndex, *colIndex;
    // A mask of each code of seq2: all bits set in lane k of column j where
    // y_j has that code.
    const std::uint64_t* codeMask;
    // Scratch: see laneScratchDoubles().
    double* scratch;
    int* exponent;
    std::size_t block;
    const std::atomic<bool>* stop;
    // Out: log P of each lane, and its counts where wanted; kept unset
    // where the lane's pair needs the anti-diagonal passes instead.
    double logLik[kProbLanes];
    bool kept[kProbLanes];
    Counts* counts[kProbLanes];
    bool wantCounts;
    // With counts: which rows the backward sums (kAllRows, kLowerRows,
    // kUpperRows), or kFinish, which makes the counts of sums[0] and
    // sums[1] alone; by row, the posteriors of M, of Begin and of End
    // ((N + 1) * 8 each, global and global-local).
    int part;
    LaneSums* sums;
    double* posteriors;
};
constexpr int kAllRows = 0, kLowerRows = 1, kUpperRows = 2, kFinish = 3;

// The first block of the lower rows, of `blocks` of a batch's backward.
inline std::size_t lowerFrom(std::size_t blocks) { return (3 * blocks + 4) / 8; }

// The doubles of scratch a batch's fill works in: the forward's rows, and
// for the backward, checkpoint rows every `block` rows, a block's rows, the
// backward's and the refill's rows of I and D, and by row the values at the
// pairs' last columns and three posteriors; without it, the rows of the
// backward that bounds the forward alone.
std::size_t laneScratchDoubles(std::size_t N, std::size_t M, std::size_t block, bool backward);

// Whether stop is set; out of line, so that no variant file compiles an
// inline function of the standard library for instructions the others lack.
bool laneStopped(const std::atomic<bool>* stop);

using LaneProbFill = void (*)(LaneProbJob& job);
// One variant an instruction set (see varlo/simd/dispatch.h), the portable
// one where the build compiles no other.
void fillProbLanesPortable(LaneProbJob& job);
void fillProbLanesAvx2(LaneProbJob& job);
void fillProbLanesAvx512(LaneProbJob& job);

}  // namespace probs
}  // namespace hmm

#endif
