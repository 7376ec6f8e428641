// Calls into R from C++ frames, so that neither kind of failure crosses the
// other's frames: an R error (a longjmp) stops at the guard and goes on as
// the C++ exception RJump, to be resumed once the C++ frames are gone; and
// the base functions that find the call of the R function that issued a
// .Call and signal a condition, so that nothing the user defines can stand
// in for either. For a package's .Call glue, no Rcpp; the core headers
// beside this folder know nothing of R.
#ifndef VARLO_R_UNWIND_H
#define VARLO_R_UNWIND_H

// As Rcpp has it, so that either can be included first.
#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

#include <csetjmp>
#include <exception>
#include <initializer_list>
#include <type_traits>

namespace varlo {
namespace r {

// An R jump that guarded() stopped, to be resumed from the token that
// recorded it once the C++ frames are gone.
struct RJump {};

// The continuation tokens of the call in progress, made and protected
// before any C++ frame of it exists. R writes a token at the end of every
// protected run, so the token of a jump is set aside, and the runs that
// follow use the other one; a call resumes only its latest jump, so two
// always do.
struct Tokens {
    SEXP token[2];
    int current = 0;
    SEXP jumped = R_NilValue;
};

// R code run by a call may call the routine again: each call keeps the
// tokens of the one it runs inside. One per package that includes this.
inline Tokens* callTokens = nullptr;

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

namespace detail {

struct Guard {
    std::jmp_buf jump;
    std::exception_ptr failure;
    void (*body)(void*);
    void* f;
};

inline SEXP guardedBody(void* data) {
    Guard* g = static_cast<Guard*>(data);
    try {
        g->body(g->f);
    } catch (...) {
        g->failure = std::current_exception();
    }
    return R_NilValue;
}

[[noreturn]] inline void guardedJump(Guard* g) { std::longjmp(g->jump, 1); }

inline void guardedExit(void* data, Rboolean jump) {
    if (jump) guardedJump(static_cast<Guard*>(data));
}

}  // namespace detail

// Runs f, which calls into R: an R jump out of it ends here and goes on as
// RJump, and a C++ exception thrown by f is rethrown here. Nothing is
// allocated before R's unwind protection is in place, since the token is
// the call's. f must keep no object with a destructor alive across its
// calls into R, and must leave the protection stack as it found it; what f
// makes that must outlive it goes into a Slot, with REPROTECT.
template <class F>
void guarded(F&& f) {
    detail::Guard g;
    g.body = [](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); };
    g.f = static_cast<void*>(&f);
    Tokens& tokens = *callTokens;
    SEXP const token = tokens.token[tokens.current];
    if (setjmp(g.jump)) {
        tokens.jumped = token;
        tokens.current ^= 1;
        throw RJump{};
    }
    R_UnwindProtect(detail::guardedBody, &g, detail::guardedExit, &g, token);
    if (g.failure) std::rethrow_exception(g.failure);
}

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

// A character vector of the given strings.
inline SEXP strings(std::initializer_list<const char*> texts) {
    SEXP x = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(texts.size())));
    R_xlen_t k = 0;
    for (const char* text : texts) SET_STRING_ELT(x, k++, Rf_mkChar(text));
    UNPROTECT(1);
    return x;
}

}  // namespace r
}  // namespace varlo

#endif
