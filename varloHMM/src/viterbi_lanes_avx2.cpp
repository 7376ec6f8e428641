// The lane fill with AVX2: the eight pairs in two registers.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include <varlo/simd/target.h>

#include "engine_model.h"

#if VARLO_SIMD_X86
VARLO_SIMD_AVX2_BEGIN
#include <varlo/simd/avx2.h>

#include "viterbi_lanes.h"

namespace hmm {
void fillLanesAvx2(LaneJob& job) { fillLanesOf<varlo::simd::Avx2>(job); }
}  // namespace hmm
VARLO_SIMD_AVX2_END
#endif
