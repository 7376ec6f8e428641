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
#include <typeinfo>
#include <utility>

#include "align.h"

namespace {

// Runs f, which calls into R, so that neither kind of failure crosses the
// other's frames: an R error (a longjmp) becomes Rcpp::LongjumpException
// here, and a C++ exception thrown by f is rethrown here. f must keep no
// object with a destructor alive across its calls into R, and must leave the
// protection stack as it found it: unwindProtect ends by popping the top
// entry, which it takes for its own token. What f makes that must outlive it
// goes into a slot reserved before, with REPROTECT.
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

// A function of base, so that nothing the user defines can stand in for it.
SEXP baseFunction(const char* name) { return Rf_findFun(Rf_install(name), R_BaseEnv); }

// The call of the R function that issued the .Call: the innermost entry of
// sys.calls() that is not our own probe. sys.calls() is evaluated inside
// eval() so that R sees the frames on the stack.
SEXP callerCall() {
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

// The condition of a C++ failure: message, call and the stack trace that
// Rcpp holds, classed by the failure's type. Built here rather than by
// Rcpp's builders, which look the caller up through whatever "sys.calls" the
// global environment sees, and so would run a function of the user's.
SEXP makeCondition(const std::string& kind, const char* message, bool withCall) {
    SEXP call = R_NilValue, stack = R_NilValue;
    if (withCall) {
        call = callerCall();
        PROTECT(call);
        stack = PROTECT(::rcpp_get_stack_trace());
    } else {
        PROTECT(call);
        PROTECT(stack);
    }
    SEXP condition = PROTECT(Rf_allocVector(VECSXP, 3));
    SET_VECTOR_ELT(condition, 0, Rf_mkString(message));
    SET_VECTOR_ELT(condition, 1, call);
    SET_VECTOR_ELT(condition, 2, stack);
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
    SET_STRING_ELT(names, 0, Rf_mkChar("message"));
    SET_STRING_ELT(names, 1, Rf_mkChar("call"));
    SET_STRING_ELT(names, 2, Rf_mkChar("cppstack"));
    Rf_setAttrib(condition, R_NamesSymbol, names);
    SEXP classes = PROTECT(Rf_allocVector(STRSXP, 4));
    SET_STRING_ELT(classes, 0, Rf_mkChar(kind.c_str()));
    SET_STRING_ELT(classes, 1, Rf_mkChar("C++Error"));
    SET_STRING_ELT(classes, 2, Rf_mkChar("error"));
    SET_STRING_ELT(classes, 3, Rf_mkChar("condition"));
    Rf_setAttrib(condition, R_ClassSymbol, classes);
    ::rcpp_set_stack_trace(R_NilValue);
    UNPROTECT(5);
    return condition;
}

// What stop() reports for a failure that is no exception: the text, classed
// "try-error", with the simpleError of it as its "condition".
SEXP makeTryError(const char* text) {
    SEXP error = PROTECT(Rf_mkString(text));
    SEXP build = PROTECT(Rf_lang2(baseFunction("simpleError"), error));
    SEXP condition = PROTECT(Rf_eval(build, R_GlobalEnv));
    SEXP kind = PROTECT(Rf_mkString("try-error"));
    Rf_setAttrib(error, R_ClassSymbol, kind);
    Rf_setAttrib(error, Rf_install("condition"), condition);
    UNPROTECT(4);
    return error;
}

// A place on the protection stack reserved before the C++ frames begin, so
// that what is made inside guarded() can be kept without pushing anything.
struct Slot {
    PROTECT_INDEX index;
    SEXP value = R_NilValue;
    void hold(SEXP x) {
        REPROTECT(x, index);
        value = x;
    }
};

// Builds the R condition for a failure into the slot. Inside the catch
// blocks R is called only through guarded(), so that an R error there
// leaves as a C++ exception and the caught one is still released.
void conditionFor(std::exception_ptr failure, Slot& slot) {
    try {
        std::rethrow_exception(failure);
    } catch (Rcpp::exception& e) {
        guarded([&] {
            e.copy_stack_trace_to_r();
            slot.hold(makeCondition(::demangle(typeid(e).name()), e.what(), e.include_call()));
        });
    } catch (std::exception& e) {
        guarded([&] {
            slot.hold(makeCondition(::demangle(typeid(e).name()), e.what(), true));
        });
    } catch (...) {
        guarded([&] { slot.hold(makeTryError("c++ exception (unknown reason)")); });
    }
}

// What the routine ends with, once every C++ object of the call is gone.
// The result or the condition is in the routine's protected slot.
struct Outcome {
    enum Kind { Done, Interrupt, Unwind, Signal, Unreportable } kind = Unreportable;
    SEXP token = R_NilValue;  // for Unwind: the unwind token, preserved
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

// Converts the arguments from the last to the first, one statement each, so
// that the first bad one in that order decides the error; then aligns and
// builds the result into the slot, where it stays protected while the
// handles are released and the scope is left. The conversions share one
// guard: everything they make lives out here, so that a failure part way
// leaves nothing behind but what is released anyway.
void align(const Arguments& a, Slot& slot) {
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
                              requestedKernel());
    guarded([&] { slot.hold(makeResult(alignment)); });
}

void leaveScope(bool& inScope, Outcome& out) {
    if (!inScope) return;
    inScope = false;
    try {
        guarded([] { Rcpp::internal::exitRNGScope(); });
    } catch (Rcpp::LongjumpException& e) {
        if (out.kind == Outcome::Unwind) R_ReleaseObject(out.token);
        out = Outcome{Outcome::Unwind, e.token};
    } catch (...) {
    }
}

// Everything that involves C++ objects; nothing here jumps or escapes.
Outcome run(const Arguments& a, Slot& slot) noexcept {
    Outcome out;
    bool inScope = false;
    std::exception_ptr failure;
    try {
        guarded([] { Rcpp::internal::enterRNGScope(); });
        inScope = true;
        align(a, slot);
        out.kind = Outcome::Done;
    } catch (Rcpp::LongjumpException& e) {
        out = Outcome{Outcome::Unwind, e.token};
    } catch (Rcpp::internal::InterruptedException&) {
        out.kind = Outcome::Interrupt;
    } catch (...) {
        failure = std::current_exception();
    }
    // The handles are released by now; the scope is left once, on every way.
    leaveScope(inScope, out);
    if (!failure || out.kind == Outcome::Unwind) return out;
    try {
        conditionFor(failure, slot);
        out.kind = Outcome::Signal;
    } catch (Rcpp::LongjumpException& e) {
        out = Outcome{Outcome::Unwind, e.token};
    } catch (...) {
        out = Outcome{Outcome::Unreportable, R_NilValue};
    }
    return out;
}

}  // namespace

extern "C" SEXP _varlo_calculatevarlo(SEXP seq1, SEXP seq2, SEXP tau, SEXP emissionM,
                                      SEXP emissionI, SEXP emissionD, SEXP deltaI, SEXP deltaD,
                                      SEXP epsilonI, SEXP epsilonD) {
    // The one slot of the call on the protection stack, reserved before any
    // C++ object exists: it holds the result, or the condition, until R has it.
    Slot slot;
    PROTECT_WITH_INDEX(R_NilValue, &slot.index);
    const Outcome out = run(
        {seq1, seq2, tau, emissionM, emissionI, emissionD, deltaI, deltaD, epsilonI, epsilonD},
        slot);
    switch (out.kind) {
    case Outcome::Done: {
        UNPROTECT(1);
        return slot.value;
    }
    case Outcome::Interrupt:
        UNPROTECT(1);
        Rf_onintr();
        return R_NilValue;
    case Outcome::Unwind:
        UNPROTECT(1);
        Rcpp::internal::resumeJump(out.token);
        return R_NilValue;
    case Outcome::Signal: {
        // R's own stop, from base: a stop defined in the global environment
        // must not be able to turn a failure into a NULL result.
        SEXP call = PROTECT(Rf_lang2(Rf_install("stop"), slot.value));
        Rf_eval(call, R_BaseEnv);
        UNPROTECT(2);
        return R_NilValue;
    }
    case Outcome::Unreportable:
        break;
    }
    UNPROTECT(1);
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
