// The stripe fill with AVX-512: the eight lanes of a step in one register.
#include "fill.h"
#include "../simd/target.h"

#if VARLO_SIMD_X86
VARLO_SIMD_AVX512_BEGIN
#include "../simd/avx512.h"
#include "stripes.h"

namespace varlo {
void fillAvx512(const FillJob& job) { fillStripes<simd::Avx512>(job); }
}  // namespace varlo
VARLO_SIMD_AVX512_END
#else
namespace varlo {
void fillAvx512(const FillJob& job) { fillPortable(job); }
}  // namespace varlo
#endif
