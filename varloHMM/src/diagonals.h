// One anti-diagonal of the forward or the backward pass: what the passes
// of forward_backward.cpp hand to the fill of a diagonal, and the fills,
// chosen at run time (AVX2 where the machine has it and the kernel allows
// it; the two agree bit for bit, both doing every cell's operations in the
// same order).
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

// A pair made ready: padded codes (position 0 and n + 1 hold code 0), the
// profile of eM along y, and the flank loop times the flank emission of
// each base (0 where the type has no such flank).
struct Prepared {
    const std::uint8_t *x, *y;
    std::size_t n, m, D, width;
    const Model* p;
    const double *profile, *lx, *ly;
    bool local;
    const std::atomic<bool>* stop;
    const struct DiagonalFills* fills;
};

// Forward of diagonal d >= 1 into cur from p1 (d - 1) and p2 (d - 2), whose
// values are scaled by 2^-s1 and 2^-s2 relative to cur's. `tail` carries the
// end state of the last row (local) or of the last column (otherwise) from
// diagonal d - 1 to d. Returns the largest value of the diagonal.
using ForwardDiag = double (*)(const Prepared& P, std::size_t d, const Diag& cur,
                               const Diag& p1, const Diag& p2, int s1, int s2, double& tail);
// Backward of diagonal d into cur from q1 (d + 1) and q2 (d + 2), scaled
// likewise; cur.B holds End E(i,j) for the local type, and `tail` E of the
// last column's cell otherwise. With the counts, the transition sums of the
// diagonal's cells go to sums (MM, MI, MD, IM, II, DM, DD), each in the
// scale of the cells it moves to, from the forward values fM, fI, fD and fB
// of the diagonal (index i - lo). Returns the largest value.
using BackwardDiag = double (*)(const Prepared& P, std::size_t d, const Diag& cur,
                                const Diag& q1, const Diag& q2, int s1, int s2, double& tail,
                                const double* fM, const double* fI, const double* fD,
                                const double* fB, double* sums);

// [local]; backward [local][sums].
struct DiagonalFills {
    ForwardDiag forward[2];
    BackwardDiag backward[2][2];
};

// The fills of each instruction set that has its own (see
// varlo/simd/dispatch.h, whose AVX-512 variant runs the AVX2 fills); the
// portable ones where the build compiles no other.
DiagonalFills diagonalsPortable();
DiagonalFills diagonalsAvx2();

}  // namespace probs
}  // namespace hmm

#endif
