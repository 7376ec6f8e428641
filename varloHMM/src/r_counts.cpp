// The routine counts(): the expected counts of Baum-Welch, summed over the
// pairs, with the forward log-likelihood of every pair.
#include <algorithm>
#include <memory>
#include <vector>

#include "engine_plans.h"
#include "probs_jobs.h"
#include "r_probs.h"
#include "engine_runner.h"

namespace hmm {
namespace {

// The sums of a call are the sums of its chunks of jobs in order, so they
// are the same bits on any number of threads. A chunk is one job (a batch
// is the largest), so that threads share the work evenly, unless the jobs
// are so many that their sums would take much room.
constexpr std::size_t kCountParts = 4096;

// The result: logLik, trans (MM, MI, MD, IM, II, DM, DD), and M, I and D,
// M by column with rows the codes of seq1.
void buildCounts(const std::vector<double>& ll, const probs::Counts& total, Slot& slot) {
    SEXP result = namedList({"logLik", "trans", "M", "I", "D"}, slot);
    realVector(result, 0, static_cast<R_xlen_t>(ll.size()), ll.data());
    const double trans[7] = {total.MM, total.MI, total.MD, total.IM,
                             total.II, total.DM, total.DD};
    realVector(result, 1, 7, trans);
    double M[kCodes * kCodes];
    for (int c1 = 0; c1 < kCodes; ++c1)
        for (int c2 = 0; c2 < kCodes; ++c2) M[c1 + kCodes * c2] = total.M[c1 * kCodes + c2];
    setDim(realVector(result, 2, kCodes * kCodes, M), kCodes, kCodes);
    realVector(result, 3, kCodes, total.I);
    realVector(result, 4, kCodes, total.D);
}

}  // namespace
}  // namespace hmm

extern "C" SEXP _varloHMM_counts(SEXP seqs1, SEXP index1, SEXP seqs2, SEXP index2, SEXP tables,
                                 SEXP threads) {
    using namespace hmm;
    using probs::Counts;
    return routine(kCountsResumed, [&](Frame& frame) {
        ProbCall c;
        readProbCall(seqs1, index1, seqs2, index2, tables, threads, frame.polled, c);
        const std::size_t n = c.pairs.size();
        const std::vector<Job> jobs = jobsOf(c.pairs);
        const std::size_t chunk = jobs.size() / kCountParts + 1;
        const std::size_t chunks = (jobs.size() + chunk - 1) / chunk;
        const std::size_t store = c.knobs.storeBytes;
        const std::vector<bool> shared = sharedJobs(c.pairs, jobs, c.knobs.control.threads, chunk);
        {
            // A shared batch is held by two workers, and its posteriors by
            // row beside them. The log-likelihoods stand here and in R, with
            // the sums of each chunk.
            std::vector<Need> needs = jobNeeds(c.pairs, jobs, c.model.type, true, store);
            double fixed = 2.0 * n * sizeof(double) + static_cast<double>(chunks) * sizeof(Counts);
            for (std::size_t q = 0; q < shared.size(); ++q) {
                if (!shared[q]) continue;
                needs.push_back(needs[q]);
                fixed += sizeof(probs::LaneSplit) +
                         3.0 * (needs[q].n + 1) * probs::kProbLanes * sizeof(double);
            }
            requireStorage("working storage", needs, c.knobs.control.threads, fixed);
        }
        std::vector<double> ll(n);
        std::vector<Counts> parts(chunks);
        std::vector<probs::Workspace> work(c.knobs.control.threads);
        std::vector<probs::LaneWorkspace> lanes(c.knobs.control.threads);
        // Items in order: each chunk, or the two halves of a shared batch.
        std::vector<std::unique_ptr<probs::LaneSplit>> splits(chunks);
        std::vector<std::size_t> itemPart;
        std::vector<int> itemHalf;
        for (std::size_t part = 0; part < chunks; ++part) {
            if (shared[part]) {
                probs::LanePair lp[probs::kProbLanes];
                lanePairs(c.pairs, jobs[part], lp);
                splits[part].reset(new probs::LaneSplit());
                probs::prepareSplit(lp, jobs[part].count, *splits[part]);
            }
            for (int half = 0; half < (shared[part] ? 2 : 1); ++half) {
                itemPart.push_back(part);
                itemHalf.push_back(half);
            }
        }
        runItems(itemPart.size(), c.knobs.control.threads, c.knobs.control,
                 [&](std::size_t at, unsigned w, const std::atomic<bool>& stop) {
                     // A shared batch is a chunk of one job.
                     const std::size_t part = itemPart[at];
                     for (std::size_t item = part * chunk;
                          item < std::min(jobs.size(), (part + 1) * chunk); ++item)
                         runJob(c.pairs, jobs[item], c.model, lanes[w], work[w], store, ll.data(),
                                &parts[part], &stop, splits[part].get(), itemHalf[at]);
                 });
        Counts total;
        for (const Counts& part : parts) total.add(part);
        guarded([&] { buildCounts(ll, total, frame.slot); });
    });
}
