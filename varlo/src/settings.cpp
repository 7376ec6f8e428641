#include "settings.h"

#include <Rinternals.h>

#include <cstdlib>
#include <stdexcept>

#include <varlo/knobs.h>
#include <varlo/r/unwind.h>

namespace varlo {

namespace {

// VARLO_KERNEL=portable runs the portable fill on any machine, and
// VARLO_KERNEL=avx2 the AVX2 one where the machine has a faster one too, so
// that each can be checked against the others where they exist.
Kernel requestedKernel() { return kernelFrom("VARLO_KERNEL", std::getenv("VARLO_KERNEL")); }

// The threads of one call: options(varlo.threads = n), else the environment
// variable VARLO_THREADS, else 1. A value that is not a whole number from 1
// to 1024 is refused, so that a typing error does not pass unnoticed.
unsigned requestedThreads() {
    SEXP option = R_NilValue;
    r::guarded([&] { option = Rf_GetOption1(Rf_install("varlo.threads")); });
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
        count = static_cast<unsigned>(countFrom(env, 1024));
        if (count == 0) refuseVariable("VARLO_THREADS", "a whole number from 1 to 1024");
    }
    return count;
}

// VARLO_TILE=ROWSxCOLS fills every pair in tiles of that many cells, so that
// small pairs in the tests cross many tile borders. The tiles' storage is
// planned and checked like any other.
void requestedTiles(Control& control) { tilesFrom("VARLO_TILE", std::getenv("VARLO_TILE"), control); }

}  // namespace

// The threads asked for, read on every call so that a bad value is refused
// whatever the pair; the tiling decides how many it can use.
Control requestedControl() {
    Control control;
    control.kernel = requestedKernel();
    requestedTiles(control);
    control.threads = requestedThreads();
    return control;
}

}  // namespace varlo
