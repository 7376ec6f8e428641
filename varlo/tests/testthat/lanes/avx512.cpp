/*
 * Exports the AVX-512 instance of laneOps with C linkage, where VARLO_SIMD_X86 is set.
 */
#include <cstddef>
#include <cstdint>

#include <varlo/simd/target.h>

#if VARLO_SIMD_X86
// Both headers are included inside this region so that their code falls under it too.
VARLO_SIMD_AVX512_BEGIN
#include <varlo/simd/avx512.h>

#include "ops.h"

extern "C" void lanes_avx512(const double* a, const double* b, const int* ints, const int* rows,
                           double* out) {
    laneOps<varlo::simd::Avx512>(a, b, ints, *rows, out);
}
VARLO_SIMD_AVX512_END
#endif
