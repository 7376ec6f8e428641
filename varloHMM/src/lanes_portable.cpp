// The lane fill on plain arrays: the variant every machine runs, and the one
// that the others must agree with bit for bit.
#include <varlo/simd/portable.h>

#include "lanes.h"

namespace hmm {
void fillLanesPortable(LaneJob& job) { fillLanesOf<varlo::simd::Portable>(job); }
}  // namespace hmm
