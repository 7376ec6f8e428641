// The work of a call of the forward or the counts: batches of up to eight
// pairs that the lane fills take, of similar lengths (longest first), then
// every other pair alone on the anti-diagonals; which batches two threads
// share, and what a worker holds for each job. Plain C++: no R types cross
// this interface.
#ifndef VARLOHMM_PROB_JOBS_H
#define VARLOHMM_PROB_JOBS_H

#include <atomic>
#include <cstddef>
#include <vector>

#include "engine_model.h"
#include "engine_plans.h"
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

// A job's pairs, in the lanes or alone: the log-likelihood of each into
// ll (indexed by pair), and where counts is given, the counts of each pair
// of probability above 0 added to it, in the order of the job's pairs.
// With split, half `half` of a batch that two threads share: the half that
// ends second gives the results.
void runJob(const PairSet& pairs, const Job& job, const Model& model,
            probs::LaneWorkspace& lanes, probs::Workspace& alone, std::size_t storeBytes,
            double* ll, probs::Counts* counts, const std::atomic<bool>* stop,
            probs::LaneSplit* split = nullptr, int half = 0);

// What a worker holds for each job: a lane batch, or a pair alone on the
// anti-diagonals, with the backward where `backward` is set.
std::vector<Need> jobNeeds(const PairSet& pairs, const std::vector<Job>& jobs, Type type,
                           bool backward, std::size_t storeBytes);

}  // namespace hmm

#endif
