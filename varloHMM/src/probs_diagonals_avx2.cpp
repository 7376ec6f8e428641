// The fills of a diagonal with AVX2: eight cells in two registers.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <varlo/simd/target.h>

#include "probs_diagonals.h"

#if VARLO_SIMD_X86
VARLO_SIMD_AVX2_BEGIN
#include <varlo/simd/avx2.h>

#include "probs_diagonals_impl.h"

namespace hmm {
namespace probs {
DiagonalFills diagonalsAvx2() { return makeFills<varlo::simd::Avx2>(); }
}  // namespace probs
}  // namespace hmm
VARLO_SIMD_AVX2_END
#else
namespace hmm {
namespace probs {
DiagonalFills diagonalsAvx2() { return diagonalsPortable(); }
}  // namespace probs
}  // namespace hmm
#endif
