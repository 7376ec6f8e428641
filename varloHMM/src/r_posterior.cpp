// The routine posterior(): the posterior grids of M, I and D of one pair,
// whole, or as the cells whose posterior is at least a threshold.
#include <algorithm>
#include <climits>
#include <stdexcept>
#include <vector>

#include "engine_plans.h"
#include "r_probs.h"
#include "engine_runner.h"

// Works in two modes: a NULL threshold gives three full grids, a number gives parallel columns of
// the kept cells. The result list is made and held in the frame's slot first, the forward-backward
// pass runs next, and the log-likelihood and the columns are put into that same list last.
extern "C" SEXP _varloHMM_posterior(SEXP seqs1, SEXP index1, SEXP seqs2, SEXP index2, SEXP tables,
                                    SEXP threshold) {
    using namespace hmm;
    return routine(kPosteriorResumed, [&](Frame& frame) {
        ProbCall c;
        readProbCall(seqs1, index1, seqs2, index2, tables, nullptr, frame.polled, c);
        if (c.pairs.size() != 1) throw std::invalid_argument("posterior() takes one pair");
        const bool sparse = !Rf_isNull(threshold);
        double least = 0;
        if (sparse) {
            // Both comparisons are negated so that NaN, for which either comparison is false, is
            // refused too. An integer 1L is refused as not a double.
            if (!Rf_isReal(threshold) || XLENGTH(threshold) != 1 || !(REAL(threshold)[0] > 0) ||
                !(REAL(threshold)[0] <= 1))
                throw std::invalid_argument("the threshold must be a number in (0, 1]");
            least = REAL(threshold)[0];
        }
        const Sequence &a = c.pairs.first(0), &b = c.pairs.second(0);
        // The grids have a row 0 and a column 0: lengths 3 and 4 give 4 x 5 = 20 cells. The
        // product is formed in doubles, where it cannot wrap.
        const double cells = static_cast<double>(a.length + 1) * (b.length + 1);
        // This bound also keeps both dimensions within the int that setDim() takes.
        if (!sparse && cells > static_cast<double>(INT_MAX) / 2)
            throw std::invalid_argument("the pair has more cells than an R matrix holds");
        // The i and j of kept cells leave as R integers, so a length must fit an int.
        if (sparse && std::max(a.length, b.length) >= static_cast<std::size_t>(INT_MAX))
            throw std::invalid_argument("the pair has more bases than R can index");
        requireStorage("storage of the posterior matrices",
                       {Need{aloneBytes(a.length, b.length, c.model.type, true, c.knobs.storeBytes),
                             a.length, b.length}},
                       1, sparse ? 0 : gridBytes(a.length, b.length));
        // The grids are R's own matrices, allocated before any work; kept
        // cells are gathered in plain buffers and handed to R at the end.
        double* grid[3] = {nullptr, nullptr, nullptr};
        guarded([&] {
            SEXP result = sparse ? namedList({"logLik", "i", "j", "state", "posterior"}, frame.slot)
                                 : namedList({"logLik", "M", "I", "D"}, frame.slot);
            SET_VECTOR_ELT(result, 0, Rf_allocVector(REALSXP, 1));
            // The number of kept cells is unknown until the pass has run, so their columns are
            // added afterwards.
            if (sparse) return;
            for (int s = 0; s < 3; ++s) {
                SEXP g = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(cells));
                SET_VECTOR_ELT(result, s + 1, g);
                setDim(g, static_cast<int>(a.length + 1), static_cast<int>(b.length + 1));
                grid[s] = REAL(g);
                // Rf_allocVector() leaves doubles unset, so a cell that the pass did not write
                // would otherwise hold garbage.
                for (R_xlen_t k = 0; k < XLENGTH(g); ++k) grid[s][k] = 0;
            }
        });
        probs::Workspace work;
        std::vector<probs::KeptCell> kept;
        // In sparse mode the three pointers are null and the cells go into kept instead.
        probs::Grid g{grid[0], grid[1], grid[2]};
        if (sparse) {
            g.threshold = least;
            g.kept = &kept;
        }
        double ll = 0;
        runItems(1, 1, c.knobs.control,
                 [&](std::size_t, unsigned, const std::atomic<bool>& s) {
                     ll = probs::forwardBackward(a.codes, a.length, b.codes, b.length, c.model, work,
                                                 nullptr, &g, c.knobs.storeBytes, &s);
                 });
        // The backward reaches cells from the end; R gets them by state,
        // then column-major as the matrices hold them.
        std::sort(kept.begin(), kept.end(), [](const probs::KeptCell& u, const probs::KeptCell& v) {
            if (u.state != v.state) return u.state < v.state;
            // Of two cells of one state, i = 3, j = 1 comes before i = 1, j = 2, as j decides
            // first.
            if (u.j != v.j) return u.j < v.j;
            return u.i < v.i;
        });
        guarded([&] {
            SEXP result = frame.slot.value;
            REAL(VECTOR_ELT(result, 0))[0] = ll;
            if (!sparse) return;
            const R_xlen_t count = static_cast<R_xlen_t>(kept.size());
            SEXP columns[3];
            for (int k = 0; k < 3; ++k) {
                // Each column joins the held list before the next allocation, which could
                // otherwise collect it.
                columns[k] = Rf_allocVector(INTSXP, count);
                SET_VECTOR_ELT(result, k + 1, columns[k]);
            }
            SEXP p = Rf_allocVector(REALSXP, count);
            SET_VECTOR_ELT(result, 4, p);
            for (R_xlen_t k = 0; k < count; ++k) {
                INTEGER(columns[0])[k] = static_cast<int>(kept[k].i);
                INTEGER(columns[1])[k] = static_cast<int>(kept[k].j);
                INTEGER(columns[2])[k] = kept[k].state;
                REAL(p)[k] = kept[k].p;
            }
        });
    });
}
