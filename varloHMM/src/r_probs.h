// What the routines of probabilities share: a call's pairs, model and knobs
// read from R, the model in probabilities and in logs, and the parts their
// results are built of. The routines are loglik() (r_loglik.cpp), counts()
// (r_counts.cpp), posterior() (r_posterior.cpp) and decode() (r_decode.cpp).
#ifndef VARLOHMM_R_PROBS_H
#define VARLOHMM_R_PROBS_H

#include <vector>

#include "knobs.h"
#include "model.h"
#include "probs.h"
#include "r_bridge.h"

namespace hmm {

// The common start of every routine: reads the pairs, the model and the
// threads of a call, in that order, makes the model's probabilities for the
// fills of the call's kernel, and sets the call's poll to varlo's into
// `polled`. `threads` is null for a routine that runs on one thread and
// takes no such argument.
struct ProbCall {
    PairSet pairs;
    Model model;
    Knobs knobs;
    probs::ProbModel prob;
    ProbCall(SEXP seqs1, SEXP index1, SEXP seqs2, SEXP index2, SEXP tables, SEXP threads,
             Slot& polled);
};

// The model in probabilities, for the fills of `kernel`, and in logs, for
// scoring a path; the latter points into m.
probs::ProbModel probabilities(const Model& m, varlo::Kernel kernel);
probs::LogModel logModel(const Model& m);

// The parts of a result, made on the calling thread inside guarded(): a
// list named `names` held in `slot`; a double vector of `values` as element
// `at` of `list`; and the dimensions of a protected x, set before R checks
// them against its length.
SEXP namedList(const std::vector<const char*>& names, Slot& slot);
SEXP realVector(SEXP list, int at, R_xlen_t n, const double* values);
void setDim(SEXP x, int rows, int cols);

}  // namespace hmm

#endif
