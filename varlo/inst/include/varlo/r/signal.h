// Finding the call of the R function that issued a .Call, and signalling a
// condition through base's stop(), so that nothing the user defines can
// stand in for either. For a package's .Call glue; no Rcpp.
#ifndef VARLO_R_SIGNAL_H
#define VARLO_R_SIGNAL_H

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

namespace varlo {
namespace r {

// A function of base, so that nothing the user defines can stand in for it.
inline SEXP baseFunction(const char* name) { return Rf_findFun(Rf_install(name), R_BaseEnv); }

// The call of the R function that issued the .Call: the innermost entry of
// sys.calls() that is not our own probe. sys.calls() is evaluated inside
// eval() so that R sees the frames on the stack.
inline SEXP callerCall() {
    SEXP sysCalls = PROTECT(Rf_lang1(baseFunction("sys.calls")));
    SEXP quoted = PROTECT(Rf_lang2(baseFunction("quote"), sysCalls));
    SEXP probe = PROTECT(Rf_lang3(baseFunction("eval"), quoted, R_GlobalEnv));
    SEXP calls = PROTECT(Rf_eval(probe, R_BaseEnv));
    // R hands back shallow copies of the calls: ours are those that share
    // the probe's own function and argument objects.
    SEXP caller = R_NilValue;
    for (SEXP cell = calls; cell != R_NilValue; cell = CDR(cell)) {
        SEXP call = CAR(cell);
        const bool ours = TYPEOF(call) == LANGSXP && CAR(call) == CAR(probe) &&
                          CDR(call) != R_NilValue && CADR(call) == quoted;
        if (!ours) caller = call;
    }
    UNPROTECT(4);
    return caller;
}

// Signals the condition in the slot through base's stop(), so that a stop
// defined in the global environment cannot turn a failure into a result.
inline void signalCondition(SEXP condition) {
    SEXP call = PROTECT(Rf_lang2(Rf_install("stop"), condition));
    Rf_eval(call, R_BaseEnv);
    UNPROTECT(1);
}

}  // namespace r
}  // namespace varlo

#endif
