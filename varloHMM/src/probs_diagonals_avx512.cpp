// The fills of a diagonal with AVX-512: eight cells in one register.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <varlo/simd/target.h>

#include "probs_diagonals.h"

#if VARLO_SIMD_X86
VARLO_SIMD_AVX512_BEGIN
#include <varlo/simd/avx512.h>

#include "probs_diagonals_impl.h"

namespace hmm {
namespace probs {
DiagonalFills diagonalsAvx512() { return makeFills<varlo::simd::Avx512>(); }
}  // namespace probs
}  // namespace hmm
VARLO_SIMD_AVX512_END
#else
namespace hmm {
namespace probs {
DiagonalFills diagonalsAvx512() { return diagonalsPortable(); }
}  // namespace probs
}  // namespace hmm
#endif
