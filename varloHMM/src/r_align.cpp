// The routines of alignPairs(): viterbi(), the best path of every pair of
// a chunk, and decode(), the maximum expected accuracy path of every pair
// with the posterior of each of its columns.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine_plans.h"
#include "r_probs.h"
#include "r_read.h"
#include "engine_runner.h"
#include "viterbi.h"

namespace hmm {
namespace {

// Posterior grids and pointers of one pair, at 25 bytes a cell, up to this
// (1 GB a pair, held by each thread at once).
constexpr double kDecodeCells = 4e7;

using Body = void (*)(ProbCall& call, Progress& progress, Frame& frame);

// A routine of alignPairs(): the call and its progress report read, then
// body(call, progress, frame); tables with quality classes where the body
// reads them.
SEXP alignmentRoutine(Body body, bool qualities, SEXP seqs1, SEXP index1, SEXP seqs2,
                      SEXP index2, SEXP tables, SEXP threads, SEXP report) {
    return routine(kAlignmentResumed, [&](Frame& frame) {
        ProbCall c;
        readProbCall(seqs1, index1, seqs2, index2, tables, threads, frame.polled, c,
                     qualities);
        Progress progress(frame.polled, readReport(report), cellsOf(c.pairs));
        setPoll(c.knobs.control, frame.polled, &progress);
        body(c, progress, frame);
    });
}

// The result of the paths, a list held in slot: score, path, start1, end1,
// start2, end2, matches, mismatches, gapsI and gapsD, then the columns
// named `more`, left for the caller to set.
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
        column[c] = INTEGER(v);
    }
    for (R_xlen_t k = 0; k < n; ++k) {
        const PathResult& r = paths[static_cast<std::size_t>(k)];
        REAL(score)[k] = r.score;
        SET_STRING_ELT(path, k,
                       Rf_mkCharLenCE(r.path.data(), static_cast<int>(r.path.size()), CE_UTF8));
        const std::size_t values[8] = {r.start1, r.end1, r.start2, r.end2,
                                       r.matches, r.mismatches, r.gapsI, r.gapsD};
        for (int c = 0; c < 8; ++c) column[c][k] = static_cast<int>(values[c]);
    }
    return result;
}

void viterbi(ProbCall& c, Progress& progress, Frame& frame) {
    const PairSet& pairs = c.pairs;
    // A path has up to n + m letters, in one R string, and every path
    // stands here and in R at once.
    std::vector<Need> paths(pairs.size());
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const std::size_t n = pairs.first(k).length, m = pairs.second(k).length;
        if (n + m > static_cast<std::size_t>(INT_MAX))
            throw std::invalid_argument("pair " + std::to_string(k + 1) +
                                        " is longer than a path R can hold");
        paths[k] = Need{2.0 * static_cast<double>(n + m) + sizeof(PathResult), n, m};
    }
    requireStorage("results", paths,
                   static_cast<unsigned>(std::min<std::size_t>(pairs.size(), 1u << 31)), 0);
    std::vector<PathResult> results;
    progress.watched([&] { viterbiPairs(c.logs, pairs, c.knobs.control, results); });
    guarded([&] { pathColumns(results, {}, frame.slot); });
}

void buildDecoded(const std::vector<PathResult>& paths,
                  const std::vector<std::vector<double>>& confidences, Slot& slot) {
    const R_xlen_t n = static_cast<R_xlen_t>(paths.size());
    SEXP result = pathColumns(paths, {"confidence", "meanConfidence"}, slot);
    SEXP confidence = Rf_allocVector(VECSXP, n);
    SET_VECTOR_ELT(result, 10, confidence);
    SEXP mean = Rf_allocVector(REALSXP, n);
    SET_VECTOR_ELT(result, 11, mean);
    for (R_xlen_t k = 0; k < n; ++k) {
        const std::vector<double>& conf = confidences[static_cast<std::size_t>(k)];
        SEXP v = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(conf.size()));
        SET_VECTOR_ELT(confidence, k, v);
        double sum = 0;
        for (std::size_t i = 0; i < conf.size(); ++i) {
            REAL(v)[i] = conf[i];
            sum += conf[i];
        }
        REAL(mean)[k] = conf.empty() ? NA_REAL : sum / static_cast<double>(conf.size());
    }
}

// Posteriors do not depend on the scale of the tables (every path is
// divided by the same background), so the tables of the score serve both.
void decode(ProbCall& c, Progress& progress, Frame& frame) {
    std::atomic<std::uint64_t>* const cellsDone = c.knobs.control.cellsDone;
    const std::size_t n = c.pairs.size();
    // A worker holds a pair's grids, its passes and its walk; every path
    // stands with the posterior of each column, here and in R.
    std::vector<Need> needs(n);
    double fixed = static_cast<double>(n) * (sizeof(PathResult) + sizeof(std::vector<double>));
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t a = c.pairs.first(k).length, b = c.pairs.second(k).length;
        const double cells = static_cast<double>(a + 1) * (b + 1);
        if (cells > kDecodeCells)
            throw std::invalid_argument(
                "pair " + std::to_string(k + 1) + " has " +
                std::to_string(static_cast<long long>(cells)) +
                " cells: the posterior decode holds 25 bytes a cell and takes at most " +
                std::to_string(static_cast<long long>(kDecodeCells)) +
                " cells a pair; decode = \"viterbi\" aligns it");
        needs[k] = Need{gridBytes(a, b) + meaBytes(a, b) +
                            aloneBytes(a, b, c.model.type, true, c.knobs.storeBytes),
                        a, b};
        fixed += 2.0 * (static_cast<double>(a) + b) * (1 + sizeof(double));
    }
    requireStorage("working storage", needs, c.knobs.control.threads, fixed);
    std::vector<PathResult> paths(n);
    std::vector<std::vector<double>> confidences(n);
    std::vector<probs::Workspace> work(c.knobs.control.threads);
    std::vector<std::vector<double>> grids(c.knobs.control.threads);
    const std::size_t store = c.knobs.storeBytes;
    auto decodeOne = [&](std::size_t k, unsigned w, const std::atomic<bool>& stop) {
        const Sequence &a = c.pairs.first(k), &b = c.pairs.second(k);
        const std::size_t cells = (a.length + 1) * (b.length + 1);
        std::vector<double>& buffer = grids[w];
        buffer.assign(3 * cells, 0.0);
        const probs::Grid g{buffer.data(), buffer.data() + cells, buffer.data() + 2 * cells};
        const double ll =
            probs::forwardBackward(a.codes, a.length, b.codes, b.length, c.model,
                                   work[w], nullptr, &g, store, &stop);
        if (std::isnan(ll)) return;
        // A pair the model cannot emit has posteriors of 0: its decode
        // is the path that scores them 0, whatever its moves.
        probs::Decoded d;
        probs::decodeMEA(a.codes, a.length, b.codes, b.length, c.model.type, g,
                         ll > -std::numeric_limits<double>::infinity() ? &c.logs : nullptr,
                         work[w], d);
        PathResult& r = paths[k];
        r.score = probs::scorePath(a.codes, a.length, b.codes, b.length, c.logs, d);
        r.path = std::move(d.path);
        r.start1 = d.start1;
        r.end1 = d.end1;
        r.start2 = d.start2;
        r.end2 = d.end2;
        confidences[k] = std::move(d.confidence);
        countColumns(a.codes, b.codes, r.start1, r.start2, r.path, r);
        // A pair of the decode is at most a second or so: counted whole.
        if (cellsDone)
            cellsDone->fetch_add(static_cast<std::uint64_t>(a.length) * b.length,
                                 std::memory_order_relaxed);
    };
    progress.watched([&] { runItems(n, c.knobs.control.threads, c.knobs.control, decodeOne); });
    guarded([&] { buildDecoded(paths, confidences, frame.slot); });
}

}  // namespace
}  // namespace hmm

extern "C" SEXP _varloHMM_viterbi(SEXP seqs1, SEXP index1, SEXP seqs2, SEXP index2, SEXP tables,
                                  SEXP threads, SEXP report) {
    return hmm::alignmentRoutine(hmm::viterbi, true, seqs1, index1, seqs2, index2, tables,
                                 threads, report);
}

extern "C" SEXP _varloHMM_decode(SEXP seqs1, SEXP index1, SEXP seqs2, SEXP index2, SEXP tables,
                                 SEXP threads, SEXP report) {
    return hmm::alignmentRoutine(hmm::decode, false, seqs1, index1, seqs2, index2, tables,
                                 threads, report);
}
