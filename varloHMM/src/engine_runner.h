// Work items spread over threads, while the calling thread answers for
// interrupts: the glue that every many-pair routine shares.
#ifndef VARLOHMM_RUNNER_H
#define VARLOHMM_RUNNER_H

#include <atomic>
#include <cstddef>
#include <functional>

#include <varlo/control/control.h>

namespace hmm {

// Runs work(item, worker, stop) for items 0..count-1 on up to `threads`
// worker threads (worker < threads), taking items in order. The calling
// thread waits and polls control.interrupted, at least every 0.1 s; once
// it asks, every worker is told through stop, all are joined, and
// varlo::Interrupted is thrown. The first failure of a
// worker stops the others the same way and is rethrown here. work must
// allocate nothing that it does not release, and should look at stop now and
// then in a long item.
void runItems(std::size_t count, unsigned threads, const varlo::Control& control,
              const std::function<void(std::size_t item, unsigned worker,
                                       const std::atomic<bool>& stop)>& work);

}  // namespace hmm

#endif
