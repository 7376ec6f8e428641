// The lane fill with AVX-512: the eight pairs in one register.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include <varlo/simd/target.h>

#include "engine_model.h"

#if VARLO_SIMD_X86
VARLO_SIMD_AVX512_BEGIN
#include <varlo/simd/avx512.h>

#include "viterbi_lanes.h"

namespace hmm {
void fillLanesAvx512(LaneJob& job) { fillLanesOf<varlo::simd::Avx512>(job); }
}  // namespace hmm
VARLO_SIMD_AVX512_END
#endif
