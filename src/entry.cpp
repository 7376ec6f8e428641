// The R side of the routine: registration, argument conversion, building the
// result, and turning every failure into an R condition. The alignment itself
// lives in align.cpp and knows nothing of R.

// Rcpp's conversions abort() on a bad type, rather than throw, in a build
// without NDEBUG. R defines it for package builds; a hand-made debug build
// must not lose that.
#ifndef NDEBUG
#define NDEBUG
#endif

#include <Rcpp.h>
#include <R_ext/Rdynload.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "align.h"

namespace {

// Runs f, which calls into R, so that neither kind of failure crosses the
// other's frames: an R error (a longjmp) becomes Rcpp::LongjumpException
// here, and a C++ exception thrown by f is rethrown here. f must keep no
// object with a destructor alive across its calls into R.
template <class F>
void guarded(F&& f) {
    std::exception_ptr failure;
    Rcpp::unwindProtect([&]() -> SEXP {
        try {
            f();
        } catch (...) {
            failure = std::current_exception();
        }
        return R_NilValue;
    });
    if (failure) std::rethrow_exception(failure);
}

varlo::Vector view(const Rcpp::NumericVector& v) {
    return {v.begin(), static_cast<std::size_t>(Rf_xlength(v))};
}

varlo::Matrix view(const Rcpp::NumericMatrix& x) {
    const std::size_t rows = static_cast<std::size_t>(x.nrow());
    const std::size_t cols = static_cast<std::size_t>(x.ncol());
    // R keeps "dim" consistent with the length; an object made otherwise
    // must still never be read past its end.
    if (rows != 0 && cols > static_cast<std::size_t>(Rf_xlength(x)) / rows)
        throw std::invalid_argument("emissionM has a \"dim\" attribute larger than its length");
    return {x.begin(), rows, cols};
}

SEXP makeResult(const varlo::Alignment& a) {
    SEXP result = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(result, 0, Rf_ScalarReal(a.V));
    const R_xlen_t count = static_cast<R_xlen_t>(a.path.size());
    SEXP path = Rf_allocVector(STRSXP, count);
    SET_VECTOR_ELT(result, 1, path);
    SEXP letters = PROTECT(Rf_allocVector(STRSXP, 3));
    SET_STRING_ELT(letters, 0, Rf_mkChar("M"));
    SET_STRING_ELT(letters, 1, Rf_mkChar("I"));
    SET_STRING_ELT(letters, 2, Rf_mkChar("D"));
    for (R_xlen_t k = 0; k < count; ++k) {
        const char c = a.path[static_cast<std::size_t>(k)];
        SET_STRING_ELT(path, k, STRING_ELT(letters, c == 'M' ? 0 : c == 'I' ? 1 : 2));
    }
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
    SET_STRING_ELT(names, 0, Rf_mkChar("V"));
    SET_STRING_ELT(names, 1, Rf_mkChar("path"));
    Rf_setAttrib(result, R_NamesSymbol, names);
    UNPROTECT(3);
    return result;
}

// The call of the R function that issued the .Call: the innermost entry of
// sys.calls() that is not our own probe. sys.calls() is evaluated inside
// eval() so that R sees the frames on the stack; both functions are taken
// from base so that nothing the user defines can stand in for them.
SEXP callerCall() {
    SEXP sysCalls = PROTECT(Rf_lang1(Rf_findFun(Rf_install("sys.calls"), R_BaseEnv)));
    SEXP quoted = PROTECT(Rf_lang2(Rf_findFun(Rf_install("quote"), R_BaseEnv), sysCalls));
    SEXP probe = PROTECT(Rf_lang3(Rf_findFun(Rf_install("eval"), R_BaseEnv), quoted, R_GlobalEnv));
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

void setCall(SEXP condition, SEXP call) {
    SEXP names = Rf_getAttrib(condition, R_NamesSymbol);
    for (R_xlen_t k = 0; k < Rf_xlength(names); ++k)
        if (std::strcmp(CHAR(STRING_ELT(names, k)), "call") == 0) SET_VECTOR_ELT(condition, k, call);
}

// Builds the R condition for the exception in flight, with Rcpp's builders.
// Their "call" comes out NULL with some versions of Rcpp, which look for the
// caller where they see no frames, so it is set here from the stack.
SEXP conditionFor(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (Rcpp::exception& e) {
        SEXP condition = PROTECT(::rcpp_exception_to_r_condition(e));
        if (e.include_call()) setCall(condition, callerCall());
        UNPROTECT(1);
        return condition;
    } catch (std::exception& e) {
        SEXP condition = PROTECT(::exception_to_r_condition(e));
        setCall(condition, callerCall());
        UNPROTECT(1);
        return condition;
    } catch (...) {
        return ::string_to_try_error("c++ exception (unknown reason)");
    }
}

// What the routine ends with, once every C++ object of the call is gone.
struct Outcome {
    enum Kind { Done, Interrupt, Unwind, Signal, Unreportable } kind = Unreportable;
    SEXP value = R_NilValue;  // the result, the condition or the unwind token
    int protects = 0;
};

struct Arguments {
    SEXP seq1, seq2, tau, emissionM, emissionI, emissionD, deltaI, deltaD, epsilonI, epsilonD;
};

// VARLO_KERNEL=portable runs the portable fill on any machine, so that it
// can be checked against the fast one where both exist.
varlo::Kernel requestedKernel() {
    const char* name = std::getenv("VARLO_KERNEL");
    return name && std::strcmp(name, "portable") == 0 ? varlo::Kernel::Portable
                                                       : varlo::Kernel::Best;
}

// A whole number from 1 to largest written in decimal digits alone, or 0.
unsigned countFrom(const char* text, unsigned largest) {
    unsigned value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || value > largest / 10) return 0;
        value = value * 10 + static_cast<unsigned>(*p - '0');
    }
    return value <= largest ? value : 0;
}

// The threads of one call: options(varlo.threads = n), else the environment
// variable VARLO_THREADS, else 1. A value that is not a whole number from 1
// to 1024 is refused, so that a typing error does not pass unnoticed.
unsigned requestedThreads() {
    SEXP option = R_NilValue;
    guarded([&] { option = Rf_GetOption1(Rf_install("varlo.threads")); });
    const char* env = std::getenv("VARLO_THREADS");
    unsigned count = 1;
    if (option != R_NilValue) {
        const bool number = (TYPEOF(option) == INTSXP || TYPEOF(option) == REALSXP) &&
                            Rf_xlength(option) == 1;
        const double value = !number ? 0
                             : TYPEOF(option) == INTSXP
                                 ? (INTEGER(option)[0] == NA_INTEGER ? 0 : INTEGER(option)[0])
                                 : REAL(option)[0];
        count = value >= 1 && value <= 1024 && value == static_cast<unsigned>(value)
                    ? static_cast<unsigned>(value)
                    : 0;
        if (count == 0)
            throw std::invalid_argument(
                "options(varlo.threads) must be one whole number from 1 to 1024");
    } else if (env && *env) {
        count = countFrom(env, 1024);
        if (count == 0)
            throw std::invalid_argument(
                "the environment variable VARLO_THREADS must be a whole number from 1 to 1024");
    }
    return count;
}

// VARLO_TILE=ROWSxCOLS fills every pair in tiles of that many cells, so that
// small pairs in the tests cross many tile borders.
void requestedTiles(varlo::Control& control) {
    const char* text = std::getenv("VARLO_TILE");
    if (!text) return;
    const char* x = std::strchr(text, 'x');
    if (!x) return;
    const std::string rows(text, x);
    control.tileRows = countFrom(rows.c_str(), 1u << 30);
    control.tileCols = countFrom(x + 1, 1u << 30);
}

void checkInterrupt(void*) { R_CheckUserInterrupt(); }

// Whether the user asked for an interrupt, asked so that R's jump ends here
// rather than across the core's frames; the interrupt is delivered once the
// core has unwound.
bool interruptPending(void*) { return !R_ToplevelExec(checkInterrupt, nullptr); }

// Threads are asked for only where they can serve: a short pair's call
// stays as quick as it was.
varlo::Control requestedControl(std::size_t n, std::size_t m) {
    varlo::Control control;
    control.kernel = requestedKernel();
    requestedTiles(control);
    if (varlo::fillsInTiles(n, m, control)) control.threads = requestedThreads();
    control.interrupted = interruptPending;
    return control;
}

// Converts the arguments from the last to the first, one statement each, so
// that the first bad one in that order decides the error; then aligns and
// builds the result, which stays protected while the handles are released.
// The conversions share one guard: everything they make lives out here, so
// that a failure part way leaves nothing behind but what is released anyway.
SEXP align(const Arguments& a, int& protects) {
    double epsilonD = 0, epsilonI = 0, deltaD = 0, deltaI = 0, tau = 0;
    std::optional<Rcpp::NumericVector> emissionD, emissionI;
    std::optional<Rcpp::NumericMatrix> emissionM;
    std::string seq2, seq1;
    guarded([&] {
        epsilonD = Rcpp::as<double>(a.epsilonD);
        epsilonI = Rcpp::as<double>(a.epsilonI);
        deltaD = Rcpp::as<double>(a.deltaD);
        deltaI = Rcpp::as<double>(a.deltaI);
        // In place: copying an Rcpp handle would preserve its object again.
        emissionD.emplace(a.emissionD);
        emissionI.emplace(a.emissionI);
        emissionM.emplace(a.emissionM);
        tau = Rcpp::as<double>(a.tau);
        seq2 = Rcpp::as<std::string>(a.seq2);
        seq1 = Rcpp::as<std::string>(a.seq1);
    });

    const varlo::Alignment alignment =
        varlo::calculatevarlo(seq1, seq2, tau, view(*emissionM), view(*emissionI),
                              view(*emissionD), deltaI, deltaD, epsilonI, epsilonD,
                              requestedControl(seq1.size(), seq2.size()));
    SEXP result = R_NilValue;
    guarded([&] {
        result = PROTECT(makeResult(alignment));
        ++protects;
    });
    return result;
}

void leaveScope(bool& inScope, Outcome& out) {
    if (!inScope) return;
    inScope = false;
    try {
        guarded([] { Rcpp::internal::exitRNGScope(); });
    } catch (Rcpp::LongjumpException& e) {
        if (out.kind == Outcome::Unwind) R_ReleaseObject(out.value);
        out = Outcome{Outcome::Unwind, e.token, 0};
    } catch (...) {
    }
}

// Everything that involves C++ objects; nothing here jumps or escapes.
Outcome run(const Arguments& a) noexcept {
    Outcome out;
    bool inScope = false;
    std::exception_ptr failure;
    try {
        guarded([] { Rcpp::internal::enterRNGScope(); });
        inScope = true;
        out.value = align(a, out.protects);
        out.kind = Outcome::Done;
    } catch (Rcpp::LongjumpException& e) {
        out = Outcome{Outcome::Unwind, e.token, 0};
    } catch (Rcpp::internal::InterruptedException&) {
        out.kind = Outcome::Interrupt;
    } catch (varlo::Interrupted&) {
        out.kind = Outcome::Interrupt;
    } catch (...) {
        failure = std::current_exception();
    }
    // The handles are released by now; the scope is left once, on every way.
    leaveScope(inScope, out);
    if (!failure || out.kind == Outcome::Unwind) return out;
    try {
        guarded([&] {
            out.value = PROTECT(conditionFor(failure));
            ++out.protects;
            out.kind = Outcome::Signal;
        });
    } catch (Rcpp::LongjumpException& e) {
        out = Outcome{Outcome::Unwind, e.token, 0};
    } catch (...) {
        out = Outcome{Outcome::Unreportable, R_NilValue, 0};
    }
    return out;
}

}  // namespace

extern "C" SEXP _varlo_calculatevarlo(SEXP seq1, SEXP seq2, SEXP tau, SEXP emissionM,
                                      SEXP emissionI, SEXP emissionD, SEXP deltaI, SEXP deltaD,
                                      SEXP epsilonI, SEXP epsilonD) {
    const Outcome out = run(
        {seq1, seq2, tau, emissionM, emissionI, emissionD, deltaI, deltaD, epsilonI, epsilonD});
    switch (out.kind) {
    case Outcome::Done:
        UNPROTECT(out.protects);
        return out.value;
    case Outcome::Interrupt:
        Rf_onintr();
        return R_NilValue;
    case Outcome::Unwind:
        Rcpp::internal::resumeJump(out.value);
        return R_NilValue;
    case Outcome::Signal: {
        // R's own stop, from base: a stop defined in the global environment
        // must not be able to turn a failure into a NULL result.
        SEXP call = PROTECT(Rf_lang2(Rf_install("stop"), out.value));
        Rf_eval(call, R_BaseEnv);
        UNPROTECT(1 + out.protects);
        return R_NilValue;
    }
    case Outcome::Unreportable:
        break;
    }
    Rf_error("varlo: an error occurred and could not be reported (out of memory)");
    return R_NilValue;
}

static const R_CallMethodDef callMethods[] = {
    {"_varlo_calculatevarlo", (DL_FUNC)&_varlo_calculatevarlo, 10},
    {NULL, NULL, 0}};

extern "C" void R_init_varlo(DllInfo* dll) {
    R_registerRoutines(dll, NULL, callMethods, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
}
