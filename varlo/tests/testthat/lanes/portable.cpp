/*
 * Runs the shared lane operations on two portable lane types and reports the best variant of the
 * running machine; arguments and results all pass through pointers, and the caller provides out
 * with kWidth doubles per row.
 */
#include <varlo/simd/dispatch_impl.h>
#include <varlo/simd/portable.h>

#include "ops.h"

extern "C" void lanes_portable(const double* a, const double* b, const int* ints,
                               const int* rows, double* out) {
    laneOps<varlo::simd::Portable>(a, b, ints, *rows, out);
}

extern "C" void lanes_loose(const double* a, const double* b, const int* ints, const int* rows,
                            double* out) {
    laneOps<varlo::simd::PortableLanes<8, false>>(a, b, ints, *rows, out);
}

// Which variants the machine runs: 0 portable, 1 AVX2, 2 AVX-512.
extern "C" void lanes_machine(int* best) {
    *best = varlo::simd::hasAvx512() ? 2 : varlo::simd::hasAvx2() ? 1 : 0;
}
