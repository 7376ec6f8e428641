#include "r_probs.h"

#include <cmath>

#include "r_read.h"

namespace hmm {

ProbCall::ProbCall(SEXP seqs1, SEXP index1, SEXP seqs2, SEXP index2, SEXP tables, SEXP threads,
                   Slot& polled) {
    readPairs(seqs1, index1, seqs2, index2, pairs);
    readModel(tables, model);
    knobs = requestedKnobs(threads ? readThreads(threads) : 1u);
    prob = probabilities(model, knobs.control.kernel);
    setPoll(knobs.control, polled);
}

probs::ProbModel probabilities(const Model& m, varlo::Kernel kernel) {
    probs::ProbModel p;
    p.kernel = kernel;
    for (int k = 0; k < kCodes * kCodes; ++k) p.eM[k] = std::exp(m.eM[k]);
    for (int k = 0; k < kCodes; ++k) {
        p.eI[k] = std::exp(m.eI[k]);
        p.eD[k] = std::exp(m.eD[k]);
        p.fX[k] = std::exp(m.fX[k]);
        p.fY[k] = std::exp(m.fY[k]);
    }
    p.MM = std::exp(m.MM);
    p.MI = std::exp(m.MI);
    p.MD = std::exp(m.MD);
    p.II = std::exp(m.II);
    p.IM = std::exp(m.IM);
    p.DD = std::exp(m.DD);
    p.DM = std::exp(m.DM);
    p.End = std::exp(m.End);
    p.exit = std::exp(m.exit);
    p.loop = std::exp(m.loop);
    p.type = static_cast<int>(m.type);
    return p;
}

probs::LogModel logModel(const Model& m) {
    probs::LogModel r;
    r.eM = m.eM;
    r.eI = m.eI;
    r.eD = m.eD;
    r.fX = m.fX;
    r.fY = m.fY;
    r.MM = m.MM;
    r.MI = m.MI;
    r.MD = m.MD;
    r.II = m.II;
    r.IM = m.IM;
    r.DD = m.DD;
    r.DM = m.DM;
    r.End = m.End;
    r.exit = m.exit;
    r.loop = m.loop;
    r.type = static_cast<int>(m.type);
    return r;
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
    SEXP dim = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(dim)[0] = rows;
    INTEGER(dim)[1] = cols;
    Rf_setAttrib(x, R_DimSymbol, dim);
    UNPROTECT(1);
}

}  // namespace hmm
