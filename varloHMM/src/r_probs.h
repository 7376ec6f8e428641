// What the routines of probabilities share: a call's pairs, model and knobs
// read from R, the model in logs and in probabilities, and the parts their
// results are built of. The routines are loglik() (r_loglik.cpp), counts()
// (r_counts.cpp), posterior() (r_posterior.cpp) and decode() (r_align.cpp).
#ifndef VARLOHMM_R_PROBS_H
#define VARLOHMM_R_PROBS_H

#include <vector>

#include "engine_knobs.h"
#include "engine_model.h"
#include "probs.h"
#include "r_bridge.h"

namespace hmm {

// The common start of every routine: the pairs, the model and the threads.
// The model comes in logs, for scoring a path, and in probabilities, with
// the call's kernel, for the passes.
struct ProbCall {
    PairSet pairs;
    Model logs, model;
    Knobs knobs;
};

// Reads the pairs, the model and the threads of a call, in that order, and
// sets the call's poll to varlo's into `polled`. `threads` is null for a
// routine that runs on one thread and takes no such argument. Tables with
// quality classes are refused unless `qualities` says the routine reads them.
void readProbCall(SEXP seqs1, SEXP index1, SEXP seqs2, SEXP index2, SEXP tables, SEXP threads,
                  Slot& polled, ProbCall& c, bool qualities = false);

// The parts of a result, made on the calling thread inside guarded(): a
// list named `names` held in `slot`; a double vector of `values` as element
// `at` of `list`; and the dimensions of a protected x, set before R checks
// them against its length.
SEXP namedList(const std::vector<const char*>& names, Slot& slot);
SEXP realVector(SEXP list, int at, R_xlen_t n, const double* values);
void setDim(SEXP x, int rows, int cols);

}  // namespace hmm

#endif
