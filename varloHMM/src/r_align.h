// What the two routines of alignPairs() share, viterbi() (r_viterbi.cpp)
// and decode() (r_decode.cpp): the start of a call and the columns of its
// paths.
#ifndef VARLOHMM_R_ALIGN_H
#define VARLOHMM_R_ALIGN_H

#include <vector>

#include "model.h"
#include "r_probs.h"
#include "r_read.h"

namespace hmm {

// A routine of alignPairs(): the call and its progress report read, then
// body(call, progress, frame).
template <class Body>
SEXP alignmentRoutine(SEXP seqs1, SEXP index1, SEXP seqs2, SEXP index2, SEXP tables,
                      SEXP threads, SEXP report, Body&& body) {
    return routine(kAlignmentResumed, [&](Frame& frame) {
        ProbCall c;
        readProbCall(seqs1, index1, seqs2, index2, tables, threads, frame.polled, c);
        Progress progress(frame.polled, readReport(report), cellsOf(c.pairs));
        setPoll(c.knobs.control, frame.polled, &progress);
        body(c, progress, frame);
    });
}

// The result of the paths, a list held in slot: score, path, start1, end1,
// start2, end2, matches, mismatches, gapsI and gapsD, then the columns
// named `more`, left for the caller to set.
SEXP pathColumns(const std::vector<PathResult>& paths, std::vector<const char*> more, Slot& slot);

}  // namespace hmm

#endif
