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

// Throws std::length_error where the working storage cannot be had, and
// varlo::Interrupted when control.interrupted asks; results then are incomplete.
// The lane fill is control.kernel's; long global pairs run varlo's fill of it.
void viterbiPairs(const Model& model, const PairSet& pairs, const varlo::Control& control,
                  std::vector<PathResult>& results);

}  // namespace hmm

#endif
