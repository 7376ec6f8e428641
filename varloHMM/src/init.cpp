// Registration of the routines.
#define R_NO_REMAP
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

// Gives R a fixed table of the C entry points that .Call may reach, handed over once when the
// shared library is loaded.
extern "C" SEXP _varloHMM_viterbi(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
extern "C" SEXP _varloHMM_loglik(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
extern "C" SEXP _varloHMM_counts(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
extern "C" SEXP _varloHMM_posterior(SEXP, SEXP, SEXP, SEXP, SEXP);
extern "C" SEXP _varloHMM_decode(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
extern "C" SEXP _varloHMM_refusedByte(SEXP, SEXP);
extern "C" SEXP _varloHMM_encode(SEXP, SEXP);
extern "C" SEXP _varloHMM_backgroundSums(SEXP, SEXP, SEXP);
extern "C" SEXP _varloHMM_engineInfo();

// Each number is the routine's count of SEXP parameters, which .Call checks, so a changed
// signature needs its declaration and its row changed together. The NULL row ends the table.
static const R_CallMethodDef callMethods[] = {
    {"_varloHMM_viterbi", (DL_FUNC)&_varloHMM_viterbi, 7},
    {"_varloHMM_loglik", (DL_FUNC)&_varloHMM_loglik, 6},
    {"_varloHMM_counts", (DL_FUNC)&_varloHMM_counts, 6},
    {"_varloHMM_posterior", (DL_FUNC)&_varloHMM_posterior, 5},
    {"_varloHMM_decode", (DL_FUNC)&_varloHMM_decode, 7},
    {"_varloHMM_refusedByte", (DL_FUNC)&_varloHMM_refusedByte, 2},
    {"_varloHMM_encode", (DL_FUNC)&_varloHMM_encode, 2},
    {"_varloHMM_backgroundSums", (DL_FUNC)&_varloHMM_backgroundSums, 3},
    {"_varloHMM_engineInfo", (DL_FUNC)&_varloHMM_engineInfo, 0},
    {NULL, NULL, 0}};

// R finds this function by its name, R_init_ followed by the library's name.
extern "C" void R_init_varloHMM(DllInfo* dll) {
    R_registerRoutines(dll, NULL, callMethods, NULL, NULL);
    // Turns off the search for unregistered symbols.
    R_useDynamicSymbols(dll, FALSE);
}
