// The registered routine: registration, the settings of a call, the
// conversion of its arguments, its result, and the way every failure leaves
// it, with the R condition of a C++ failure. The alignment itself lives in
// align.cpp and knows nothing of R; the bridge between R's jumps and C++
// frames and the interrupt poll are the headers of varlo/r/, which other
// packages' glue can use too.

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

#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>

#include <varlo/control/knobs.h>
#include <varlo/r/poll.h>
#include <varlo/r/routine.h>
#include <varlo/r/unwind.h>

#include "align.h"

namespace {

using namespace varlo::r;

// The condition of a C++ failure: message, call and the stack trace that
// Rcpp holds, classed by the failure's type. Built here rather than by
// Rcpp's builders, which look the caller up through whatever "sys.calls" the
// global environment sees, and so would run a function of the user's.
SEXP makeCondition(const char* kind, const char* message, bool withCall) {
    SEXP call = PROTECT(withCall ? callerCall() : R_NilValue);
    SEXP stack = PROTECT(withCall ? ::rcpp_get_stack_trace() : R_NilValue);
    SEXP condition = PROTECT(Rf_allocVector(VECSXP, 3));
    SET_VECTOR_ELT(condition, 0, Rf_mkString(message));
    SET_VECTOR_ELT(condition, 1, call);
    SET_VECTOR_ELT(condition, 2, stack);
    Rf_setAttrib(condition, R_NamesSymbol, strings({"message", "call", "cppstack"}));
    Rf_setAttrib(condition, R_ClassSymbol, strings({kind, "C++Error", "error", "condition"}));
    ::rcpp_set_stack_trace(R_NilValue);
    UNPROTECT(3);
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
    } catch (std::exception& e) {
        const std::string kind = typeName(e);
        const char* message = e.what();
        const auto* rcpp = dynamic_cast<const Rcpp::exception*>(&e);
        const bool withCall = !rcpp || rcpp->include_call();
        guarded([&] { slot.hold(makeCondition(kind.c_str(), message, withCall)); });
    } catch (...) {
        guarded([&] { slot.hold(makeTryError("c++ exception (unknown reason)")); });
    }
}

// The threads of one call: options(varlo.threads = n), else the environment
// variable VARLO_THREADS, else 1. A value that is not a whole number from 1
// to 1024 is refused, so that a typing error does not pass unnoticed.
unsigned requestedThreads() {
    SEXP option = R_NilValue;
    guarded([&] { option = Rf_GetOption1(Rf_install("varlo.threads")); });
    if (option != R_NilValue) {
        const bool number = (TYPEOF(option) == INTSXP || TYPEOF(option) == REALSXP) &&
                            Rf_xlength(option) == 1;
        const double value = !number ? 0
                             : TYPEOF(option) == INTSXP
                                 ? (INTEGER(option)[0] == NA_INTEGER ? 0 : INTEGER(option)[0])
                                 : REAL(option)[0];
        if (!(value >= 1 && value <= 1024 && value == static_cast<unsigned>(value)))
            throw std::invalid_argument(
                "options(varlo.threads) must be one whole number from 1 to 1024");
        return static_cast<unsigned>(value);
    }
    const char* env = std::getenv("VARLO_THREADS");
    if (!env || !*env) return 1;
    const unsigned count = static_cast<unsigned>(varlo::countFrom(env, 1024));
    if (count == 0) varlo::refuseVariable("VARLO_THREADS", "a whole number from 1 to 1024");
    return count;
}

// How a call runs, read on every call so that a bad value is refused
// whatever the pair; none of it changes a result. VARLO_KERNEL=portable
// runs the portable fill on any machine, and VARLO_KERNEL=avx2 the AVX2 one
// where the machine has a faster one too, so that each can be checked
// against the others; VARLO_TILE=ROWSxCOLS fills every pair in tiles of
// that many cells, so that small pairs in the tests cross many tile
// borders. The tiling decides how many of the threads it can use.
varlo::Control requestedControl() {
    varlo::Control control;
    control.kernel = varlo::kernelFrom("VARLO_KERNEL", std::getenv("VARLO_KERNEL"));
    varlo::tilesFrom("VARLO_TILE", std::getenv("VARLO_TILE"), control);
    control.threads = requestedThreads();
    return control;
}

struct Arguments {
    SEXP seq1, seq2, tau, emissionM, emissionI, emissionD, deltaI, deltaD, epsilonI, epsilonD;
};

// The bytes of the double copy that converting a table makes, found before
// anything is made: none for double storage that is in memory already,
// eight a value for the types that are coerced, and for an ALTREP object
// whose data would be made on first access, such as a compact sequence.
// A type that cannot be converted fails as the conversion would.
std::size_t doubleCopyBytes(SEXP x) {
    const std::size_t values = static_cast<std::size_t>(Rf_xlength(x));
    switch (TYPEOF(x)) {
    case REALSXP:
        return ALTREP(x) && DATAPTR_OR_NULL(x) == nullptr ? values * sizeof(double) : 0;
    case LGLSXP:
    case INTSXP:
    case CPLXSXP:
    case RAWSXP:
        return values * sizeof(double);
    default:
        throw Rcpp::not_compatible("Not compatible with requested type: [type=%s; target=%s].",
                                   Rf_type2char(TYPEOF(x)), Rf_type2char(REALSXP));
    }
}

// emissionM's shape, read before it is converted (conversion keeps "dim").
varlo::Matrix matrixShape(SEXP x) {
    if (!Rf_isMatrix(x)) throw Rcpp::not_a_matrix();
    const int* dim = INTEGER(Rf_getAttrib(x, R_DimSymbol));
    const std::size_t rows = static_cast<std::size_t>(dim[0]);
    const std::size_t cols = static_cast<std::size_t>(dim[1]);
    // R keeps "dim" consistent with the length; an object made otherwise
    // must still never be read past its end.
    if (rows != 0 && cols > static_cast<std::size_t>(Rf_xlength(x)) / rows)
        throw std::invalid_argument("emissionM has a \"dim\" attribute larger than its length");
    return {nullptr, rows, cols};
}

// The bytes of a single string, read where R keeps them: the argument is
// protected by the caller for the whole call, so no copy is needed.
std::string_view singleString(SEXP x) {
    const char* text = Rcpp::internal::check_single_string(x);
    return {text, std::strlen(text)};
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

// The converted tables, made by the core once the call's storage passed its
// check, and held until the result is built.
struct Tables {
    const Arguments& a;
    std::optional<Rcpp::NumericVector> emissionD, emissionI;
    std::optional<Rcpp::NumericMatrix> emissionM;

    static void make(void* context, varlo::Matrix& m, varlo::Vector& i, varlo::Vector& d) {
        Tables& t = *static_cast<Tables*>(context);
        guarded([&] {
            // In place: copying an Rcpp handle would preserve its object again.
            t.emissionD.emplace(materialised(t.a.emissionD));
            t.emissionI.emplace(materialised(t.a.emissionI));
            t.emissionM.emplace(materialised(t.a.emissionM));
        });
        d.data = t.emissionD->begin();
        i.data = t.emissionI->begin();
        m.data = t.emissionM->begin();
    }
};

SEXP makeResult(const varlo::Alignment& a) {
    SEXP result = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(result, 0, Rf_ScalarReal(a.V));
    const R_xlen_t count = static_cast<R_xlen_t>(a.path.size());
    SEXP path = Rf_allocVector(STRSXP, count);
    SET_VECTOR_ELT(result, 1, path);
    SEXP letters = PROTECT(strings({"M", "I", "D"}));
    for (R_xlen_t k = 0; k < count; ++k) {
        const char c = a.path[static_cast<std::size_t>(k)];
        SET_STRING_ELT(path, k, STRING_ELT(letters, c == 'M' ? 0 : c == 'I' ? 1 : 2));
    }
    Rf_setAttrib(result, R_NamesSymbol, strings({"V", "path"}));
    UNPROTECT(2);
    return result;
}

// Checks the arguments from the last to the first, one statement each, so
// that the first bad one in that order decides the error, all before any
// of them is copied; the tables are converted by the core once the whole
// call's storage, their copies and the result included, passed its check.
// Then aligns and builds the result into the slot, where it stays protected
// while the handles are released and the scope is left.
void align(const Arguments& a, Slot& slot, Slot& polled) {
    double epsilonD = 0, epsilonI = 0, deltaD = 0, deltaI = 0, tau = 0;
    std::size_t tableBytes = 0;
    varlo::Matrix shapeM{};
    std::size_t sizeI = 0, sizeD = 0;
    std::string_view seq2, seq1;
    guarded([&] {
        epsilonD = Rcpp::as<double>(a.epsilonD);
        epsilonI = Rcpp::as<double>(a.epsilonI);
        deltaD = Rcpp::as<double>(a.deltaD);
        deltaI = Rcpp::as<double>(a.deltaI);
        tableBytes += doubleCopyBytes(a.emissionD);
        sizeD = static_cast<std::size_t>(Rf_xlength(a.emissionD));
        tableBytes += doubleCopyBytes(a.emissionI);
        sizeI = static_cast<std::size_t>(Rf_xlength(a.emissionI));
        tableBytes += doubleCopyBytes(a.emissionM);
        shapeM = matrixShape(a.emissionM);
        tau = Rcpp::as<double>(a.tau);
        seq2 = singleString(a.seq2);
        seq1 = singleString(a.seq1);
    });

    Tables tables{a, {}, {}, {}};
    varlo::CallerStorage caller;
    caller.tableBytes = tableBytes;
    caller.perColumn = sizeof(SEXP);
    caller.make = Tables::make;
    caller.context = &tables;
    varlo::Control control = requestedControl();
    control.interrupted = varlo::r::pollR;
    control.context = &polled;
    const varlo::Alignment alignment = varlo::calculatevarlo(
        seq1, seq2, tau, shapeM, {nullptr, sizeI}, {nullptr, sizeD}, deltaI, deltaD, epsilonI,
        epsilonD, control, caller);
    guarded([&] { slot.hold(makeResult(alignment)); });
}

}  // namespace

extern "C" SEXP _varlo_calculatevarlo(SEXP seq1, SEXP seq2, SEXP tau, SEXP emissionM,
                                      SEXP emissionI, SEXP emissionD, SEXP deltaI, SEXP deltaD,
                                      SEXP epsilonI, SEXP epsilonD) {
    // One slot of the frame holds the result, or the condition, until R has
    // it; the other what the interrupt poll took. An interrupt that R's
    // handling returns from (a "resume" restart) leaves the value NULL. The
    // handles are released before the RNG scope is left, on every way.
    const Arguments a{seq1, seq2, tau, emissionM, emissionI, emissionD,
                      deltaI, deltaD, epsilonI, epsilonD};
    bool inScope = false;
    return callRoutine(
        [&](Frame& frame) {
            guarded([] { Rcpp::internal::enterRNGScope(); });
            inScope = true;
            try {
                align(a, frame.slot, frame.polled);
            } catch (Rcpp::internal::InterruptedException&) {
                throw varlo::Interrupted();
            }
        },
        [&](Outcome& out) {
            if (!inScope) return;
            try {
                guarded([] { Rcpp::internal::exitRNGScope(); });
            } catch (RJump&) {
                out.kind = Outcome::Unwind;
            } catch (...) {
            }
        },
        conditionFor, nullptr,
        "varlo: an error occurred and could not be reported (out of memory)");
}

// R's table holds the routine as a DL_FUNC; the cast goes through
// void (*)(void), the type GCC takes as matching any function, so that
// -Wcast-function-type keeps its meaning for the rest of the code.
static const R_CallMethodDef callMethods[] = {
    {"_varlo_calculatevarlo", (DL_FUNC)(void (*)(void))&_varlo_calculatevarlo, 10},
    {NULL, NULL, 0}};

extern "C" void R_init_varlo(DllInfo* dll) {
    R_registerRoutines(dll, NULL, callMethods, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
}
