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

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "align.h"

namespace {

// An R error that guarded() stopped, to be resumed once the C++ frames are
// gone, from the continuation token that recorded it.
struct RJump {};

// The continuation tokens of the call in progress, made and protected before
// any C++ frame of it exists. R writes a token at the end of every protected
// run, so the token of a jump is set aside, and the runs that follow use the
// other one; a call resumes only its latest jump, so two always do.
struct Tokens {
    SEXP token[2];
    int current = 0;
    SEXP jumped = R_NilValue;
};
// R code run by a call may call the routine again: each call keeps the
// tokens of the one it runs inside.
Tokens* callTokens = nullptr;

struct Guard {
    std::jmp_buf jump;
    std::exception_ptr failure;
    void (*body)(void*);
    void* f;
};

SEXP guardedBody(void* data) {
    Guard* g = static_cast<Guard*>(data);
    try {
        g->body(g->f);
    } catch (...) {
        g->failure = std::current_exception();
    }
    return R_NilValue;
}

[[noreturn]] void guardedJump(Guard* g) { std::longjmp(g->jump, 1); }

void guardedExit(void* data, Rboolean jump) {
    if (jump) guardedJump(static_cast<Guard*>(data));
}

// Runs f, which calls into R, so that neither kind of failure crosses the
// other's frames: an R error (a longjmp) ends here and goes on as RJump, and
// a C++ exception thrown by f is rethrown here. Nothing is allocated before
// R's unwind protection is in place, since the token is the call's. f must
// keep no object with a destructor alive across its calls into R, and must
// leave the protection stack as it found it; what f makes that must outlive
// it goes into a slot reserved before, with REPROTECT.
template <class F>
void guarded(F&& f) {
    Guard g;
    g.body = [](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); };
    g.f = static_cast<void*>(&f);
    Tokens& tokens = *callTokens;
    SEXP const token = tokens.token[tokens.current];
    if (setjmp(g.jump)) {
        tokens.jumped = token;
        tokens.current ^= 1;
        throw RJump{};
    }
    R_UnwindProtect(guardedBody, &g, guardedExit, &g, token);
    if (g.failure) std::rethrow_exception(g.failure);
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
SEXP makeCondition(const char* kind, const char* message, bool withCall) {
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

// The failure's type as Rcpp names it in a condition's class.
std::string typeName(const std::exception& e) {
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
void conditionFor(std::exception_ptr failure, Slot& slot) {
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

// What the routine ends with, once every C++ object of the call is gone.
// The result or the condition is in the routine's protected slot.
struct Outcome {
    enum Kind { Done, Interrupt, Unwind, Signal, Unreportable } kind = Unreportable;
};

struct Arguments {
    SEXP seq1, seq2, tau, emissionM, emissionI, emissionD, deltaI, deltaD, epsilonI, epsilonD;
};

// VARLO_KERNEL=portable runs the portable fill on any machine, and
// VARLO_KERNEL=avx2 the AVX2 one where the machine has a faster one too, so
// that each can be checked against the others where they exist.
varlo::Kernel requestedKernel() {
    const char* name = std::getenv("VARLO_KERNEL");
    if (name && std::strcmp(name, "portable") == 0) return varlo::Kernel::Portable;
    if (name && std::strcmp(name, "avx2") == 0) return varlo::Kernel::Avx2;
    return varlo::Kernel::Best;
}

// x as double storage, its data in memory: an ALTREP object, such as a
// compact sequence, makes its data on first access, which can fail with an
// R error. That must happen here, before an Rcpp handle preserves the object
// and then asks for the data, where the error would leave it preserved.
SEXP materialised(SEXP x) {
    SEXP v = PROTECT(Rcpp::r_cast<REALSXP>(x));
    if (ALTREP(v)) (void)REAL(v);
    UNPROTECT(1);
    return v;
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

// The threads asked for; the tiling decides how many it can use.
varlo::Control requestedControl() {
    varlo::Control control;
    control.kernel = requestedKernel();
    requestedTiles(control);
    control.threads = requestedThreads();
    control.interrupted = interruptPending;
    return control;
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
        emissionD.emplace(materialised(a.emissionD));
        emissionI.emplace(materialised(a.emissionI));
        emissionM.emplace(materialised(a.emissionM));
        tau = Rcpp::as<double>(a.tau);
        seq2 = Rcpp::as<std::string>(a.seq2);
        seq1 = Rcpp::as<std::string>(a.seq1);
    });

    const varlo::Alignment alignment =
        varlo::calculatevarlo(seq1, seq2, tau, view(*emissionM), view(*emissionI),
                              view(*emissionD), deltaI, deltaD, epsilonI, epsilonD,
                              requestedControl());
    guarded([&] { slot.hold(makeResult(alignment)); });
}

void leaveScope(bool& inScope, Outcome& out) {
    if (!inScope) return;
    inScope = false;
    try {
        guarded([] { Rcpp::internal::exitRNGScope(); });
    } catch (RJump&) {
        out.kind = Outcome::Unwind;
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
    } catch (RJump&) {
        out.kind = Outcome::Unwind;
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
        conditionFor(failure, slot);
        out.kind = Outcome::Signal;
    } catch (RJump&) {
        out.kind = Outcome::Unwind;
    } catch (...) {
        out.kind = Outcome::Unreportable;
    }
    return out;
}

}  // namespace

extern "C" SEXP _varlo_calculatevarlo(SEXP seq1, SEXP seq2, SEXP tau, SEXP emissionM,
                                      SEXP emissionI, SEXP emissionD, SEXP deltaI, SEXP deltaD,
                                      SEXP epsilonI, SEXP epsilonD) {
    // The call's place on the protection stack and its continuation token,
    // both had before any C++ object exists: the slot holds the result, or
    // the condition, until R has it.
    Slot slot;
    PROTECT_WITH_INDEX(R_NilValue, &slot.index);
    Tokens tokens;
    tokens.token[0] = PROTECT(R_MakeUnwindCont());
    tokens.token[1] = PROTECT(R_MakeUnwindCont());
    Tokens* const outer = callTokens;
    callTokens = &tokens;
    const Outcome out = run(
        {seq1, seq2, tau, emissionM, emissionI, emissionD, deltaI, deltaD, epsilonI, epsilonD},
        slot);
    callTokens = outer;
    switch (out.kind) {
    case Outcome::Done:
        UNPROTECT(3);
        return slot.value;
    case Outcome::Interrupt:
        UNPROTECT(3);
        Rf_onintr();
        return R_NilValue;
    case Outcome::Unwind:
        // The jump restores the protection stack as it was where it lands.
        R_ContinueUnwind(tokens.jumped);
        return R_NilValue;
    case Outcome::Signal: {
        // R's own stop, from base: a stop defined in the global environment
        // must not be able to turn a failure into a NULL result.
        SEXP call = PROTECT(Rf_lang2(Rf_install("stop"), slot.value));
        Rf_eval(call, R_BaseEnv);
        UNPROTECT(4);
        return R_NilValue;
    }
    case Outcome::Unreportable:
        break;
    }
    UNPROTECT(3);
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
