// The R condition of a C++ failure, built the way Rcpp's builders build it,
// but running nothing that the user can define. For a package's .Call glue,
// with Rcpp.
#ifndef VARLO_R_CONDITIONS_H
#define VARLO_R_CONDITIONS_H

#include <Rcpp.h>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

#include <cstdlib>
#include <exception>
#include <string>
#include <typeinfo>

#include "unwind.h"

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

// The condition of a C++ failure: message, call and the stack trace that
// Rcpp holds, classed by the failure's type. Built here rather than by
// Rcpp's builders, which look the caller up through whatever "sys.calls" the
// global environment sees, and so would run a function of the user's.
inline SEXP makeCondition(const char* kind, const char* message, bool withCall) {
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
    SET_STRING_ELT(classes, 0, Rf_mkChar(kind));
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
inline SEXP makeTryError(const char* text) {
    SEXP error = PROTECT(Rf_mkString(text));
    SEXP build = PROTECT(Rf_lang2(baseFunction("simpleError"), error));
    SEXP condition = PROTECT(Rf_eval(build, R_GlobalEnv));
    SEXP kind = PROTECT(Rf_mkString("try-error"));
    Rf_setAttrib(error, R_ClassSymbol, kind);
    Rf_setAttrib(error, Rf_install("condition"), condition);
    UNPROTECT(4);
    return error;
}

// The failure's type as Rcpp names it in a condition's class.
inline std::string typeName(const std::exception& e) {
    const char* raw = typeid(e).name();
#if defined(__GNUG__)
    int status = -1;
    char* name = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    const std::string demangled = status == 0 && name ? name : raw;
    std::free(name);
    return demangled;
#else
    return raw;
#endif
}

// Builds the R condition for a failure into the slot. Inside the catch
// blocks R is called only through guarded(), so that an R error there
// leaves as a C++ exception and the caught one is still released; what the
// condition is made of is copied out first, so that no C++ object of ours
// is alive across the calls into R.
inline void conditionFor(std::exception_ptr failure, Slot& slot) {
    try {
        std::rethrow_exception(failure);
    } catch (Rcpp::exception& e) {
        const std::string kind = typeName(e);
        const char* message = e.what();
        const bool withCall = e.include_call();
        guarded([&] { slot.hold(makeCondition(kind.c_str(), message, withCall)); });
    } catch (std::exception& e) {
        const std::string kind = typeName(e);
        const char* message = e.what();
        guarded([&] { slot.hold(makeCondition(kind.c_str(), message, true)); });
    } catch (...) {
        guarded([&] { slot.hold(makeTryError("c++ exception (unknown reason)")); });
    }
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
