// The arguments of the routines, read from R objects and checked before any
// work starts; a bad one is refused with std::invalid_argument naming it.
#ifndef VARLOHMM_R_READ_H
#define VARLOHMM_R_READ_H

#include "r_bridge.h"

#include "engine_model.h"
#include "viterbi.h"

namespace hmm {

// seqs1 and seqs2: lists of raw vectors of codes 0..14, or character vectors
// with the code of every byte as attribute "byteCodes" (which the codes are
// read through, into PairSet's text), none empty; index1 and index2:
// integer vectors of one length, 1-based into them. With `classes` quality
// classes, seqs2 is a list of raw vectors of scored codes (Model::classes).
void readPairs(SEXP seqs1, SEXP index1, SEXP seqs2, SEXP index2, PairSet& out,
               int classes = 0);
// The list engineTables() makes: log scores, its moves in Model's order,
// and where the reads come with qualities, the tables of their classes.
void readModel(SEXP tables, Model& out);
// The quality classes of the tables: their element "classes", 0 where
// they have none.
constexpr int kMaxClasses = 16;
int readClasses(SEXP tables);
// A whole number of threads from 1 to 1024.
unsigned readThreads(SEXP threads);
// NULL, or an R function that takes the share of a call's work done.
SEXP readReport(SEXP report);
// The cells of every pair, n x m, summed.
double cellsOf(const PairSet& pairs);
// The poll of a call: progress's, where given, and varlo's pollR() into
// `polled` otherwise.
void setPoll(varlo::Control& control, Slot& polled, Progress* progress = nullptr);

}  // namespace hmm

#endif
