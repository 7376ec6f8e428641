// The work of a call of the forward or the counts: batches of up to eight
// pairs that the lane fills take, of similar lengths (longest first), then
// every other pair alone on the anti-diagonals; which batches two threads
// share, and what a worker holds for each job. Plain C++: no R types cross
// this interface.
#ifndef VARLOHMM_PROB_JOBS_H
#define VARLOHMM_PROB_JOBS_H

#include <cstddef>
#include <vector>

#include "model.h"
#include "plans.h"
#include "probs.h"

namespace hmm {

struct Job {
    std::size_t pair[probs::kProbLanes];
    std::size_t count;
    bool lanes;
};

// The jobs of the pairs: the lane batches first, then the pairs alone, each
// in a fixed order, so that a call's sums are the same whatever its threads.
std::vector<Job> jobsOf(const PairSet& pairs);

// The batches that would alone take longer than a thread's share of the
// call, which two threads then share (probs::LaneSplit); none on one
// thread, or where a chunk holds several jobs.
std::vector<bool> sharedJobs(const PairSet& pairs, const std::vector<Job>& jobs, unsigned threads,
                             std::size_t chunk);

// A batch's pairs for probs::lanesBatch().
void lanePairs(const PairSet& pairs, const Job& job, probs::LanePair* out);

// What a worker holds for each job: a lane batch, or a pair alone on the
// anti-diagonals, with the backward where `backward` is set.
std::vector<Need> jobNeeds(const PairSet& pairs, const std::vector<Job>& jobs, Type type,
                           bool backward, std::size_t storeBytes);

}  // namespace hmm

#endif
