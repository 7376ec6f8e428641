// The routine viterbi(): the best path of every pair of a chunk.
#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>

#include "plans.h"
#include "r_align.h"
#include "viterbi.h"

// Refuses overlong pairs and checks the storage of the results before the alignment starts;
// pathColumns() then turns the results into R's list.
extern "C" SEXP _varloHMM_viterbi(SEXP seqs1, SEXP index1, SEXP seqs2, SEXP index2, SEXP tables,
                                  SEXP threads, SEXP report) {
    using namespace hmm;
    return alignmentRoutine(seqs1, index1, seqs2, index2, tables, threads, report,
                            [&](ProbCall& c, Progress& progress, Frame& frame) {
        const PairSet& pairs = c.pairs;
        // A path has up to n + m letters, in one R string, and every path
        // stands here and in R at once.
        std::vector<Need> paths(pairs.size());
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            const std::size_t n = pairs.first(k).length, m = pairs.second(k).length;
            // The longest path uses every base alone: lengths 3 and 2 give at most 5 letters.
            // Holding the sum to INT_MAX keeps the int cast of the path's size in pathColumns()
            // exact.
            if (n + m > static_cast<std::size_t>(INT_MAX))
                throw std::invalid_argument("pair " + std::to_string(k + 1) +
                                            " is longer than a path R can hold");
            // Two bytes a letter, one for each of the two copies.
            paths[k] = Need{2.0 * static_cast<double>(n + m) + sizeof(PathResult), n, m};
        }
        // The count of pairs stands where other calls give the threads, since all results exist at
        // once; the cap keeps it within unsigned.
        requireStorage("results", paths,
                       static_cast<unsigned>(std::min<std::size_t>(pairs.size(), 1u << 31)), 0);
        std::vector<PathResult> results;
        progress.watched([&] { viterbiPairs(c.model, pairs, c.knobs.control, results); });
        guarded([&] { pathColumns(results, {}, frame.slot); });
    });
}

namespace hmm {

// Names in more follow the ten filled here; their elements stay NULL for the caller to set.
SEXP pathColumns(const std::vector<PathResult>& paths, std::vector<const char*> more, Slot& slot) {
    const R_xlen_t n = static_cast<R_xlen_t>(paths.size());
    more.insert(more.begin(), {"score", "path", "start1", "end1", "start2", "end2", "matches",
                               "mismatches", "gapsI", "gapsD"});
    SEXP result = namedList(more, slot);
    SEXP score = Rf_allocVector(REALSXP, n);
    SET_VECTOR_ELT(result, 0, score);
    SEXP path = Rf_allocVector(STRSXP, n);
    SET_VECTOR_ELT(result, 1, path);
    int* column[8];
    for (int c = 0; c < 8; ++c) {
        SEXP v = Rf_allocVector(INTSXP, n);
        SET_VECTOR_ELT(result, c + 2, v);
        // The pointer stays good because the list, held in the slot, keeps v alive.
        column[c] = INTEGER(v);
    }
    for (R_xlen_t k = 0; k < n; ++k) {
        const PathResult& r = paths[static_cast<std::size_t>(k)];
        REAL(score)[k] = r.score;
        SET_STRING_ELT(path, k,
                       Rf_mkCharLenCE(r.path.data(), static_cast<int>(r.path.size()), CE_UTF8));
        // Places count from 1 and ends are inclusive: MMI from the first bases gives start1 1,
        // end1 3, start2 1, end2 2.
        const std::size_t values[8] = {r.start1, r.end1, r.start2, r.end2,
                                       r.matches, r.mismatches, r.gapsI, r.gapsD};
        for (int c = 0; c < 8; ++c) column[c][k] = static_cast<int>(values[c]);
    }
    return result;
}

}  // namespace hmm
