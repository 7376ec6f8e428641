// The knobs of varloHMM's routines, from the environment: read once per
// call, on the calling thread, each refused with an error naming it when
// it is malformed, and handed down to the workers in a Knobs. None of them
// changes a result.
// - VARLOHMM_KERNEL: "best" (the default), "avx2" (the AVX2 fills where the
//   machine has a faster one too) or "portable", so that each fill can be
//   checked against the others.
// - VARLOHMM_TILE=ROWSxCOLS: every pair of the Viterbi path filled in tiles
//   of that many cells, so that small pairs cross tile borders.
// - VARLOHMM_STORE: the bytes up to which the forward values of a pair of
//   the probabilities are kept whole; beyond, checkpoints are kept.
// - VARLO_MEMORY_FIGURES, varlo's: lowers the memory figures of the storage
//   rule (see varlo/memory/storage.h).
#ifndef VARLOHMM_KNOBS_H
#define VARLOHMM_KNOBS_H

#include <cstddef>
#include <vector>

#include <varlo/control/control.h>
#include <varlo/control/knobs.h>

namespace hmm {

// Forward values of a pair are kept whole up to this by default.
constexpr std::size_t kStoreBytes = std::size_t{256} << 20;

struct Knobs {
    // The kernel, the tiles and the threads; the glue sets the poll.
    varlo::Control control;
    std::size_t storeBytes = kStoreBytes;
};

// The knobs of a call on `threads` threads, and where given, each knob's
// value and source as read. Throws std::invalid_argument for a malformed one.
Knobs requestedKnobs(unsigned threads, std::vector<varlo::KnobValue>* read = nullptr);

}  // namespace hmm

#endif
