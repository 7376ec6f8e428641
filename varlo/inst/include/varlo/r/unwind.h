// Calls into R from C++ frames, so that neither kind of failure crosses the
// other's frames: an R error (a longjmp) stops at the guard and goes on as
// the C++ exception RJump, to be resumed once the C++ frames are gone. For
// a package's .Call glue; the core headers beside this folder know nothing
// of R.
#ifndef VARLO_R_UNWIND_H
#define VARLO_R_UNWIND_H

// As Rcpp has it, so that either can be included first.
#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

#include <csetjmp>
#include <exception>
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

}  // namespace r
}  // namespace varlo

#endif
