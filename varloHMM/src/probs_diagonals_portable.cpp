// The fills of a diagonal on plain arrays, four cells a vector, which keeps
// them in registers: the variant every machine runs, and the one that the
// others must agree with bit for bit. Its lanes leave the order of the
// operands of + and * to the compiler, which spares a test for NaN after
// each operation, and give the same bits: no NaN enters the fills, whose
// numbers are exps of log scores that are numbers or -Inf (engine_model.h).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include <varlo/simd/target.h>

#include "probs_diagonals.h"

VARLO_SIMD_UNCONTRACTED_BEGIN
#include <varlo/simd/portable.h>

#include "probs_diagonals_impl.h"

namespace hmm {
namespace probs {
DiagonalFills diagonalsPortable() { return makeFills<varlo::simd::PortableLanes<4, false>>(); }
}  // namespace probs
}  // namespace hmm
VARLO_SIMD_UNCONTRACTED_END
