// Registration of the routines.
#define R_NO_REMAP
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

extern "C" SEXP _varloHMM_viterbi(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);

static const R_CallMethodDef callMethods[] = {
    {"_varloHMM_viterbi", (DL_FUNC)&_varloHMM_viterbi, 6},
    {NULL, NULL, 0}};

extern "C" void R_init_varloHMM(DllInfo* dll) {
    R_registerRoutines(dll, NULL, callMethods, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
}
