// The lane fill of forward and backward on plain arrays: the variant every
// machine runs, and the one that the others must agree with bit for bit.
#include <varlo/simd/portable.h>

#include "probs_lanes.h"
#include "probs_lanes_impl.h"

namespace hmm {
namespace probs {
void fillProbLanesPortable(LaneProbJob& job) { fillProbLanes<varlo::simd::Portable>(job); }

#if !VARLO_SIMD_X86
// Where the build compiles no AVX variant, the dispatch never picks one:
// their names run this fill.
void fillProbLanesAvx2(LaneProbJob& job) { fillProbLanesPortable(job); }
void fillProbLanesAvx512(LaneProbJob& job) { fillProbLanesPortable(job); }
#endif
}  // namespace probs
}  // namespace hmm
