// The storage of the probability routines, planned before the first
// allocation of a call and checked against the memory this process can
// take (varlo's storage rule): each worker may hold the largest needs at
// once, and the results stand beside them. A call that cannot have it is
// refused with std::length_error, saying what it needs and what is left.
#ifndef VARLOHMM_PLANS_H
#define VARLOHMM_PLANS_H

#include <cstddef>
#include <vector>

#include "engine_model.h"

namespace hmm {

// The bytes one worker holds for a pair of n x m alone, on the
// anti-diagonals: the forward alone, or with the backward (counts or
// posteriors) keeping its forward values whole up to storeBytes and in
// checkpoints beyond. Bounds of the workspace probs_diagonals.cpp sizes.
double aloneBytes(std::size_t n, std::size_t m, Type type, bool backward, std::size_t storeBytes);

// The bytes one worker holds for a lane batch of at most N x M.
double laneBytes(std::size_t N, std::size_t M, bool backward);

// The bytes of the posterior grids of a pair (three of (n + 1)(m + 1)).
double gridBytes(std::size_t n, std::size_t m);

// The bytes of the maximum expected accuracy path of a pair from its grids.
double meaBytes(std::size_t n, std::size_t m);

// One item of a call's work: what a worker holds for it, and the pair it
// is named by when the call is refused.
struct Need {
    double bytes;
    std::size_t n, m;
};

// Refuses the call where `workers` workers, each holding one of the largest
// needs at once, and `fixedBytes` beside them, exceed the memory this
// process can take now. `what` names the storage in the message.
void requireStorage(const char* what, std::vector<Need> needs, unsigned workers,
                    double fixedBytes);

}  // namespace hmm

#endif
