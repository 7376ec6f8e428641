// The lane fill of forward and backward with AVX-512: the eight pairs in one
// register.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <type_traits>

#include <varlo/simd/target.h>

#include "probs_lanes.h"

#if VARLO_SIMD_X86
VARLO_SIMD_AVX512_BEGIN
#include <varlo/simd/avx512.h>

#include "probs_lanes_impl.h"

void hmm::probs::fillProbLanesAvx512(LaneProbJob& job) { fillProbLanes<varlo::simd::Avx512>(job); }
VARLO_SIMD_AVX512_END
#endif
