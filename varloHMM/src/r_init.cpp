// Registration of the routines.
#define R_NO_REMAP
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

extern "C" SEXP _varloHMM_viterbi(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
extern "C" SEXP _varloHMM_loglik(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
extern "C" SEXP _varloHMM_counts(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
extern "C" SEXP _varloHMM_posterior(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
extern "C" SEXP _varloHMM_decode(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
extern "C" SEXP _varloHMM_refusedByte(SEXP, SEXP);
extern "C" SEXP _varloHMM_encode(SEXP, SEXP);
extern "C" SEXP _varloHMM_backgroundSums(SEXP, SEXP, SEXP);
extern "C" SEXP _varloHMM_scoredCodes(SEXP, SEXP, SEXP, SEXP);
extern "C" SEXP _varloHMM_engineInfo();

// R's table holds every routine as a DL_FUNC, which no routine is. The cast
// goes through void (*)(void), the type GCC takes as matching any function,
// so that -Wcast-function-type keeps its meaning for the rest of the code.
#define CALLDEF(name, args) {#name, (DL_FUNC)(void (*)(void))&name, args}

static const R_CallMethodDef callMethods[] = {
    CALLDEF(_varloHMM_viterbi, 7),
    CALLDEF(_varloHMM_loglik, 6),
    CALLDEF(_varloHMM_counts, 6),
    CALLDEF(_varloHMM_posterior, 6),
    CALLDEF(_varloHMM_decode, 7),
    CALLDEF(_varloHMM_refusedByte, 2),
    CALLDEF(_varloHMM_encode, 2),
    CALLDEF(_varloHMM_backgroundSums, 3),
    CALLDEF(_varloHMM_scoredCodes, 4),
    CALLDEF(_varloHMM_engineInfo, 0),
    {NULL, NULL, 0}};

extern "C" void R_init_varloHMM(DllInfo* dll) {
    R_registerRoutines(dll, NULL, callMethods, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
}
