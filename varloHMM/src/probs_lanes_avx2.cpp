// The lane fill of forward and backward with AVX2: the eight pairs in two
// registers.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <type_traits>

#include <varlo/simd/target.h>

#include "probs_lanes.h"

#if VARLO_SIMD_X86
VARLO_SIMD_AVX2_BEGIN
#include <varlo/simd/avx2.h>

#include "probs_lanes_impl.h"

void hmm::probs::fillProbLanesAvx2(LaneProbJob& job) { fillProbLanes<varlo::simd::Avx2>(job); }
VARLO_SIMD_AVX2_END
#endif
