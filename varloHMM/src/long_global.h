// A long global pair on varlo's stripe fill and tiles (threaded, a few
// hundredths of a byte a cell), with the Begin state's borders in place of
// varlo's score floor.
#ifndef VARLOHMM_LONG_GLOBAL_H
#define VARLOHMM_LONG_GLOBAL_H

#include <cstddef>

#include <varlo/control.h>

#include "model.h"

namespace hmm {

// Whether a global pair of n x m cells is filled in tiles.
bool fillsInTiles(std::size_t n, std::size_t m, std::size_t tileRows, std::size_t tileCols);

// The score and path of one global pair (counts are left to the caller).
// Throws std::length_error where the storage cannot be had, and
// varlo::Interrupted when control.interrupted asks.
PathResult alignLongGlobal(const Model& model, Sequence x, Sequence y,
                           const varlo::Control& control);

}  // namespace hmm

#endif
