// The routine loglik(): the forward log-likelihood of every pair.
#include <vector>

#include "engine_plans.h"
#include "probs_jobs.h"
#include "r_probs.h"
#include "engine_runner.h"

// Splits the pairs into jobs, checks their storage before the arrays are allocated, lets the
// workers fill one array of log-likelihoods, and copies it into an R vector at the end.
extern "C" SEXP _varloHMM_loglik(SEXP seqs1, SEXP index1, SEXP seqs2, SEXP index2, SEXP tables,
                                 SEXP threads) {
    using namespace hmm;
    return routine(kLogLikResumed, [&](Frame& frame) {
        ProbCall c;
        readProbCall(seqs1, index1, seqs2, index2, tables, threads, frame.polled, c);
        const std::vector<Job> jobs = jobsOf(c.pairs);
        // The log-likelihoods, here and in R.
        requireStorage("working storage",
                       jobNeeds(c.pairs, jobs, c.model.type, false, c.knobs.storeBytes),
                       c.knobs.control.threads, 2.0 * c.pairs.size() * sizeof(double));
        std::vector<double> ll(c.pairs.size());
        // Each worker indexes these by its own number w, so no two workers write to the same
        // scratch space while jobs run at once.
        std::vector<probs::Workspace> work(c.knobs.control.threads);
        std::vector<probs::LaneWorkspace> lanes(c.knobs.control.threads);
        runItems(jobs.size(), c.knobs.control.threads, c.knobs.control,
                 [&](std::size_t item, unsigned w, const std::atomic<bool>& stop) {
                     runJob(c.pairs, jobs[item], c.model, lanes[w], work[w], c.knobs.storeBytes,
                            ll.data(), nullptr, &stop);
                 });
        guarded([&] {
            SEXP result = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(ll.size()));
            // The lambda returns nothing, so the slot is what carries the vector out of guarded()
            // as the routine's result.
            frame.slot.hold(result);
            for (std::size_t k = 0; k < ll.size(); ++k) REAL(result)[k] = ll[k];
        });
    });
}
