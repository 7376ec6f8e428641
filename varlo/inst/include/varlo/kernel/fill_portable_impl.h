// The stripe fill on plain arrays of lanes: the variant every machine runs,
// and the one that the others must agree with bit for bit.
#include "../simd/portable.h"
#include "stripes.h"

namespace varlo {
void fillPortable(const FillJob& job) { fillStripes<simd::Portable>(job); }
}  // namespace varlo
