// The fills of a diagonal on plain arrays, four cells a vector, which keeps
// them in registers: the variant every machine runs, and the one that the
// others must agree with bit for bit.
#include <varlo/simd/portable.h>

#include "probs_diagonals.h"
#include "probs_diagonals_impl.h"

namespace hmm {
namespace probs {
DiagonalFills diagonalsPortable() { return makeFills<varlo::simd::PortableLanes<4>>(); }
}  // namespace probs
}  // namespace hmm
