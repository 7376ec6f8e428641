// The Viterbi alignment of many pairs: short pairs in lane batches spread
// over threads, long global pairs one at a time on varlo's tiled fill.
#ifndef VARLOHMM_VITERBI_H
#define VARLOHMM_VITERBI_H

#include <cstddef>
#include <vector>

#include <varlo/control.h>

#include "model.h"
#include "runner.h"

namespace hmm {

// Which fills run, the lane fill and varlo's for long global pairs alike:
// the fastest the machine supports, AVX2 (where the machine has it), or the
// portable one; all agree bit for bit.
using Kernel = varlo::Kernel;

struct EngineControl {
    Kernel kernel = Kernel::Best;
    unsigned threads = 1;
    // Tiles of tileRows x tileCols cells for every global pair, where both
    // are set (so that small pairs cross tile borders in the tests).
    std::size_t tileRows = 0, tileCols = 0;
    Poll poll;
    // Where set, the cells of the pairs are added to it as they are filled,
    // for the poll to read.
    std::atomic<std::uint64_t>* cellsDone = nullptr;
};

// Throws std::length_error where the working storage cannot be had, and
// varlo::Interrupted when poll asks; results then are incomplete.
void viterbiPairs(const Model& model, const PairSet& pairs, const EngineControl& control,
                  std::vector<PathResult>& results);

}  // namespace hmm

#endif
