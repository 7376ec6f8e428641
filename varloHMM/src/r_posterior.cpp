// The routine posterior(): the posterior grids of M, I and D of one pair.
#include <climits>
#include <stdexcept>

#include "engine_plans.h"
#include "r_probs.h"
#include "engine_runner.h"

extern "C" SEXP _varloHMM_posterior(SEXP seqs1, SEXP index1, SEXP seqs2, SEXP index2, SEXP tables) {
    using namespace hmm;
    return routine(kPosteriorResumed, [&](Frame& frame) {
        ProbCall c;
        readProbCall(seqs1, index1, seqs2, index2, tables, nullptr, frame.polled, c);
        if (c.pairs.size() != 1) throw std::invalid_argument("posterior() takes one pair");
        const Sequence &a = c.pairs.first(0), &b = c.pairs.second(0);
        const double cells = static_cast<double>(a.length + 1) * (b.length + 1);
        if (cells > static_cast<double>(INT_MAX) / 2)
            throw std::invalid_argument("the pair has more cells than an R matrix holds");
        requireStorage("storage of the posterior matrices",
                       {Need{aloneBytes(a.length, b.length, c.model.type, true, c.knobs.storeBytes),
                             a.length, b.length}},
                       1, gridBytes(a.length, b.length));
        // The grids are R's own matrices, allocated before any work.
        double* grid[3] = {nullptr, nullptr, nullptr};
        guarded([&] {
            SEXP result = namedList({"logLik", "M", "I", "D"}, frame.slot);
            SET_VECTOR_ELT(result, 0, Rf_allocVector(REALSXP, 1));
            for (int s = 0; s < 3; ++s) {
                SEXP g = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(cells));
                SET_VECTOR_ELT(result, s + 1, g);
                setDim(g, static_cast<int>(a.length + 1), static_cast<int>(b.length + 1));
                grid[s] = REAL(g);
                for (R_xlen_t k = 0; k < XLENGTH(g); ++k) grid[s][k] = 0;
            }
        });
        probs::Workspace work;
        const probs::Grid g{grid[0], grid[1], grid[2]};
        double ll = 0;
        runItems(1, 1, c.knobs.control,
                 [&](std::size_t, unsigned, const std::atomic<bool>& s) {
                     ll = probs::forwardBackward(a.codes, a.length, b.codes, b.length, c.model, work,
                                                 nullptr, &g, c.knobs.storeBytes, &s);
                 });
        guarded([&] { REAL(VECTOR_ELT(frame.slot.value, 0))[0] = ll; });
    });
}
