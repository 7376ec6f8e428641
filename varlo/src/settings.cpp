#include "settings.h"

#include <Rinternals.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <varlo/r/unwind.h>

namespace varlo {

namespace {

// A whole number from 1 to largest written in decimal digits alone, or 0.
unsigned countFrom(const char* text, unsigned largest) {
    unsigned value = 0;
    if (!*text) return 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || value > largest / 10) return 0;
        value = value * 10 + static_cast<unsigned>(*p - '0');
    }
    return value <= largest ? value : 0;
}

// VARLO_KERNEL=portable runs the portable fill on any machine, and
// VARLO_KERNEL=avx2 the AVX2 one where the machine has a faster one too, so
// that each can be checked against the others where they exist.
Kernel requestedKernel() {
    const char* name = std::getenv("VARLO_KERNEL");
    if (!name || !*name || std::strcmp(name, "best") == 0) return Kernel::Best;
    if (std::strcmp(name, "avx2") == 0) return Kernel::Avx2;
    if (std::strcmp(name, "portable") == 0) return Kernel::Portable;
    throw std::invalid_argument(
        "the environment variable VARLO_KERNEL must be \"best\", \"avx2\" or \"portable\"");
}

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
        count = countFrom(env, 1024);
        if (count == 0)
            throw std::invalid_argument(
                "the environment variable VARLO_THREADS must be a whole number from 1 to 1024");
    }
    return count;
}

// VARLO_TILE=ROWSxCOLS fills every pair in tiles of that many cells, so that
// small pairs in the tests cross many tile borders. The tiles' storage is
// planned and checked like any other.
void requestedTiles(Control& control) {
    const char* text = std::getenv("VARLO_TILE");
    if (!text || !*text) return;
    const char* x = std::strchr(text, 'x');
    const unsigned largest = 1u << 30;
    unsigned rows = 0, cols = 0;
    if (x) {
        rows = countFrom(std::string(text, x).c_str(), largest);
        cols = countFrom(x + 1, largest);
    }
    if (rows == 0 || cols == 0)
        throw std::invalid_argument(
            "the environment variable VARLO_TILE must be ROWSxCOLS, two whole numbers from 1 to " +
            std::to_string(largest));
    control.tileRows = rows;
    control.tileCols = cols;
}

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
