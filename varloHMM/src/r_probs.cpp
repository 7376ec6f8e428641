/*
 * Reads the arguments that the probability routines share and builds the R objects they return.
 * readProbCall() fills a ProbCall step by step, and its last step derives the probabilities from
 * the logs and the kernel found before it. The builders keep new objects protected, by a slot, a
 * held list or PROTECT, so that a later allocation cannot collect them.
 */
#include "r_probs.h"

#include <cmath>
#include <initializer_list>
#include <stdexcept>

#include "r_read.h"

namespace hmm {

namespace {

// The exp of every score, and the kernel the passes run.
Model probabilities(const Model& logs, varlo::Kernel kernel) {
    Model p = logs;
    // A log score of -Inf becomes probability 0 and a score of 0 becomes 1.
    for (double& v : p.eM) v = std::exp(v);
    for (double* table : {p.eI, p.eD, p.fX, p.fY})
        for (int k = 0; k < kCodes; ++k) table[k] = std::exp(table[k]);
    for (double* v : {&p.MM, &p.MI, &p.MD, &p.IM, &p.II, &p.DM, &p.DD, &p.End, &p.exit, &p.loop})
        *v = std::exp(*v);
    p.kernel = kernel;
    return p;
}

}  // namespace

void readProbCall(SEXP seqs1, SEXP index1, SEXP seqs2, SEXP index2, SEXP tables, SEXP threads,
                  Slot& polled, ProbCall& c, bool qualities) {
    const int classes = readClasses(tables);
    if (classes > 0 && !qualities)
        throw std::invalid_argument("tables$classes: only the Viterbi paths take qualities");
    readPairs(seqs1, index1, seqs2, index2, c.pairs, classes);
    readModel(tables, c.logs);
    // A null pointer means one thread; R's own NULL is an object and goes to readThreads(), which
    // refuses it.
    c.knobs = requestedKnobs(threads ? readThreads(threads) : 1u);
    setPoll(c.knobs.control, polled);
    c.model = probabilities(c.logs, c.knobs.control.kernel);
}

SEXP namedList(const std::vector<const char*>& names, Slot& slot) {
    SEXP result = Rf_allocVector(VECSXP, static_cast<R_xlen_t>(names.size()));
    slot.hold(result);
    SEXP n = Rf_allocVector(STRSXP, static_cast<R_xlen_t>(names.size()));
    Rf_setAttrib(result, R_NamesSymbol, n);
    for (std::size_t k = 0; k < names.size(); ++k)
        SET_STRING_ELT(n, static_cast<R_xlen_t>(k), Rf_mkChar(names[k]));
    return result;
}

SEXP realVector(SEXP list, int at, R_xlen_t n, const double* values) {
    SEXP v = Rf_allocVector(REALSXP, n);
    SET_VECTOR_ELT(list, at, v);
    for (R_xlen_t k = 0; k < n; ++k) REAL(v)[k] = values[k];
    return v;
}

void setDim(SEXP x, int rows, int cols) {
    // Protected because Rf_setAttrib() may allocate while dim is attached to nothing.
    SEXP dim = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(dim)[0] = rows;
    INTEGER(dim)[1] = cols;
    Rf_setAttrib(x, R_DimSymbol, dim);
    UNPROTECT(1);
}

}  // namespace hmm
