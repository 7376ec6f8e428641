// The fills of a diagonal for every machine.
#include "diagonals_impl.h"

namespace hmm {
namespace probs {
DiagonalFills diagonalsPortable() { return makeFills(); }
}  // namespace probs
}  // namespace hmm
