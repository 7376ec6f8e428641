// The passes of a pair whose scaled passes cannot vouch for their result:
// every value with an exponent of its own (see probs_extended.cpp).
#ifndef VARLOHMM_EXTENDED_H
#define VARLOHMM_EXTENDED_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "probs.h"

namespace hmm {
namespace probs {

// As forwardBackward(): log P(x, y), the pair's counts added to `counts`
// and its posteriors written to `grid`, where given; NaN once `stop` is set.
// Codes unpadded (x[i - 1] is base i). O(sqrt(n) m) memory.
double extendedForwardBackward(const std::uint8_t* x, std::size_t n, const std::uint8_t* y,
                               std::size_t m, const Model& model, Counts* counts,
                               const Grid* grid, const std::atomic<bool>* stop);

}  // namespace probs
}  // namespace hmm

#endif
