// The lane fill on plain arrays: the variant every machine runs, and the one
// that the others must agree with bit for bit.
#include <varlo/simd/portable.h>

#include "viterbi_lanes.h"

namespace hmm {
void fillLanesPortable(LaneJob& job) { fillLanesOf<varlo::simd::Portable>(job); }

#if !VARLO_SIMD_X86
// Where the build compiles no AVX variant, the dispatch never picks one:
// their names run this fill.
void fillLanesAvx2(LaneJob& job) { fillLanesPortable(job); }
void fillLanesAvx512(LaneJob& job) { fillLanesPortable(job); }
#endif
}  // namespace hmm
