/*
 * Turns the pairs of a call into jobs, judges which jobs two threads share and what memory each
 * takes, and runs them one at a time. jobsOf() comes first and fixes the order; sharedJobs() and
 * jobNeeds() then return one entry per job at the same index. runJob() sends a job through the
 * lane fills or the anti-diagonal passes, writing log-likelihoods by pair index and adding counts
 * to the caller's total.
 */
#include "probs_jobs.h"

#include <algorithm>
#include <cmath>

namespace hmm {

namespace {

// The longest rows and the longest columns of a job's pairs.
void jobSize(const PairSet& pairs, const Job& job, std::size_t& n, std::size_t& m) {
    // The two maxima may come from different pairs: 100 x 20 and 80 x 50 give 100 x 50, the box
    // that holds both.
    n = 0;
    m = 0;
    for (std::size_t k = 0; k < job.count; ++k) {
        n = std::max(n, pairs.first(job.pair[k]).length);
        m = std::max(m, pairs.second(job.pair[k]).length);
    }
}

}  // namespace

std::vector<Job> jobsOf(const PairSet& pairs) {
    std::vector<std::size_t> short_, long_;
    for (std::size_t k = 0; k < pairs.size(); ++k)
        (probs::inLanes(pairs.first(k).length, pairs.second(k).length) ? short_ : long_)
            .push_back(k);
    // Lanes are padded to the longest pair of their batch, so neighbours of like length waste
    // little. The index breaks ties, as std::sort does not keep equal elements in order.
    std::sort(short_.begin(), short_.end(), [&](std::size_t a, std::size_t b) {
        const std::size_t na = pairs.first(a).length, nb = pairs.first(b).length;
        if (na != nb) return na > nb;
        const std::size_t ma = pairs.second(a).length, mb = pairs.second(b).length;
        if (ma != mb) return ma > mb;
        return a < b;
    });
    std::vector<Job> jobs;
    // The last batch may be partly filled: 19 short pairs give batches of 8, 8 and 3.
    for (std::size_t at = 0; at < short_.size(); at += probs::kProbLanes) {
        Job j{};
        j.lanes = true;
        j.count = std::min(probs::kProbLanes, short_.size() - at);
        for (std::size_t k = 0; k < j.count; ++k) j.pair[k] = short_[at + k];
        jobs.push_back(j);
    }
    for (const std::size_t k : long_) {
        // Value initialisation leaves lanes false, which is what sends runJob() down the path for
        // a single pair.
        Job j{};
        j.count = 1;
        j.pair[0] = k;
        jobs.push_back(j);
    }
    return jobs;
}

// A batch's work goes as its longest rows times its longest columns.
std::vector<bool> sharedJobs(const PairSet& pairs, const std::vector<Job>& jobs, unsigned threads,
                             std::size_t chunk) {
    std::vector<bool> shared(jobs.size(), false);
    if (threads < 2 || chunk != 1) return shared;
    std::vector<double> cells(jobs.size(), 0.0);
    double total = 0;
    for (std::size_t q = 0; q < jobs.size(); ++q) {
        std::size_t n, m;
        jobSize(pairs, jobs[q], n, m);
        cells[q] = static_cast<double>(n) * static_cast<double>(m);
        total += cells[q];
    }
    // With 4 threads and 1e6 cells in total, a share is 250000: a batch of 300 x 1000 is split,
    // one of 200 x 1000 is not. Pairs alone are never split.
    for (std::size_t q = 0; q < jobs.size(); ++q)
        shared[q] = jobs[q].lanes && cells[q] >= 1e5 && cells[q] > total / threads;
    return shared;
}

// Entry k of out stands for job.pair[k], the order by which runJob() maps results back; entries
// from job.count on are left as they were.
void lanePairs(const PairSet& pairs, const Job& job, probs::LanePair* out) {
    for (std::size_t k = 0; k < job.count; ++k) {
        const Sequence &a = pairs.first(job.pair[k]), &b = pairs.second(job.pair[k]);
        out[k] = probs::LanePair{a.codes, a.length, b.codes, b.length};
    }
}

void runJob(const PairSet& pairs, const Job& job, const Model& model,
            probs::LaneWorkspace& lanes, probs::Workspace& alone, std::size_t storeBytes,
            double* ll, probs::Counts* counts, const std::atomic<bool>* stop,
            probs::LaneSplit* split, int half) {
    if (job.lanes) {
        probs::LanePair lp[probs::kProbLanes];
        double out[probs::kProbLanes];
        probs::Counts one[probs::kProbLanes];
        lanePairs(pairs, job, lp);
        // prepareSplit() must have reset split before either half starts. The half that ends first
        // leaves here, before split's results are read, so each pair is written and counted once.
        if (split && !probs::lanesBatchHalf(lp, job.count, model, lanes, alone, storeBytes,
                                            *split, half, stop))
            return;
        if (!split)
            probs::lanesBatch(lp, job.count, model, lanes, alone, storeBytes, out,
                              counts ? one : nullptr, stop);
        const double* lls = split ? split->logLik : out;
        for (std::size_t k = 0; k < job.count; ++k) {
            ll[job.pair[k]] = lls[k];
            // Counts are held per pair until here, so that one whose log-likelihood is infinite or
            // NaN adds nothing to the total.
            if (counts && std::isfinite(lls[k])) counts->add(split ? split->counts[k] : one[k]);
        }
        return;
    }
    const std::size_t k = job.pair[0];
    const Sequence &a = pairs.first(k), &b = pairs.second(k);
    // Without counts the forward alone is enough, and storeBytes plays no part.
    if (!counts) {
        ll[k] = probs::logLikelihood(a.codes, a.length, b.codes, b.length, model, alone, stop);
        return;
    }
    probs::Counts one;
    ll[k] = probs::forwardBackward(a.codes, a.length, b.codes, b.length, model, alone, &one,
                                   nullptr, storeBytes, stop);
    // A pair of probability 0 has no expected counts.
    if (std::isfinite(ll[k])) counts->add(one);
}

std::vector<Need> jobNeeds(const PairSet& pairs, const std::vector<Job>& jobs, Type type,
                           bool backward, std::size_t storeBytes) {
    std::vector<Need> needs(jobs.size());
    for (std::size_t q = 0; q < jobs.size(); ++q) {
        std::size_t n, m;
        jobSize(pairs, jobs[q], n, m);
        // A batch is sized by its padded box, whatever the type; type and storeBytes matter only
        // to a pair alone.
        needs[q] = Need{jobs[q].lanes ? laneBytes(n, m, backward)
                                      : aloneBytes(n, m, type, backward, storeBytes),
                        n, m};
    }
    return needs;
}

}  // namespace hmm
