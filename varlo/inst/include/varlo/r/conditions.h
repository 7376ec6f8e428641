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

#include "signal.h"
#include "unwind.h"

namespace varlo {
namespace r {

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

}  // namespace r
}  // namespace varlo

#endif
