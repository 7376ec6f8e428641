// The stripe fill with AVX2: the eight lanes of a step in two registers.
#include "fill.h"
#include "../simd/target.h"

#if VARLO_SIMD_X86
VARLO_SIMD_AVX2_BEGIN
#include "../simd/avx2.h"
#include "stripes.h"

namespace varlo {
void fillAvx2(const FillJob& job) { fillStripes<simd::Avx2>(job); }
}  // namespace varlo
VARLO_SIMD_AVX2_END
#else
namespace varlo {
void fillAvx2(const FillJob& job) { fillPortable(job); }
}  // namespace varlo
#endif
