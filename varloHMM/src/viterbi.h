// The Viterbi alignment of many pairs: short pairs in lane batches spread
// over threads, long pairs one at a time on varlo's tiled fill, and pairs
// that would fill few lanes of a batch alone on its stripes, spread over
// the threads with the batches.
#ifndef VARLOHMM_VITERBI_H
#define VARLOHMM_VITERBI_H

#include <cstddef>
#include <vector>

#include <varlo/control/control.h>

#include "engine_model.h"
#include "engine_runner.h"

namespace hmm {

// Throws std::length_error where the working storage cannot be had, and
// varlo::Interrupted when control.interrupted asks; results then are incomplete.
// The lane fill is control.kernel's; long pairs run varlo's fill of it.
void viterbiPairs(const Model& model, const PairSet& pairs, const varlo::Control& control,
                  std::vector<PathResult>& results);

// A long pair of any type on varlo's stripe fill and tiles (threaded, a few
// hundredths of a byte a cell), with the Begin state's borders in place of
// varlo's score floor and, for local, Begin and End at every cell
// (viterbi_long.cpp): whether a pair of n x m cells is filled so, and its
// score and path (counts are left to the caller), with the failures of
// viterbiPairs().
bool fillsInTiles(std::size_t n, std::size_t m, std::size_t tileRows, std::size_t tileCols);
PathResult alignLong(const Model& model, Sequence x, Sequence y, const varlo::Control& control);

}  // namespace hmm

#endif
