// The routine decode(): the maximum expected accuracy path of every pair,
// with the posterior of each of its columns.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "plans.h"
#include "r_probs.h"
#include "r_read.h"
#include "runner.h"

namespace hmm {
namespace {

// Posterior grids and pointers of one pair, at 25 bytes a cell, up to this
// (1 GB a pair, held by each thread at once).
constexpr double kDecodeCells = 4e7;

struct DecodeResult {
    probs::Decoded decoded;
    double score = 0;
    std::size_t matches = 0, mismatches = 0, gapsI = 0, gapsD = 0;
};

const char* const kDecodeColumns[] = {"score",  "path",  "start1",     "end1",
                                      "start2", "end2",  "matches",    "mismatches",
                                      "gapsI",  "gapsD", "confidence", "meanConfidence"};

void buildDecoded(const std::vector<DecodeResult>& rs, Slot& slot) {
    const R_xlen_t n = static_cast<R_xlen_t>(rs.size());
    SEXP result = namedList(
        std::vector<const char*>(std::begin(kDecodeColumns), std::end(kDecodeColumns)), slot);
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
    SEXP confidence = Rf_allocVector(VECSXP, n);
    SET_VECTOR_ELT(result, 10, confidence);
    SEXP mean = Rf_allocVector(REALSXP, n);
    SET_VECTOR_ELT(result, 11, mean);
    for (R_xlen_t k = 0; k < n; ++k) {
        const DecodeResult& r = rs[static_cast<std::size_t>(k)];
        REAL(score)[k] = r.score;
        const std::string& p = r.decoded.path;
        SET_STRING_ELT(path, k, Rf_mkCharLenCE(p.data(), static_cast<int>(p.size()), CE_UTF8));
        const std::size_t values[8] = {r.decoded.start1, r.decoded.end1, r.decoded.start2,
                                       r.decoded.end2,   r.matches,      r.mismatches,
                                       r.gapsI,          r.gapsD};
        for (int c = 0; c < 8; ++c) column[c][k] = static_cast<int>(values[c]);
        const std::vector<double>& conf = r.decoded.confidence;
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

}  // namespace
}  // namespace hmm

// Posteriors do not depend on the scale of the tables (every path is
// divided by the same background), so the tables of the score serve both.
extern "C" SEXP _varloHMM_decode(SEXP seqs1, SEXP index1, SEXP seqs2, SEXP index2, SEXP tables,
                                 SEXP threads, SEXP report) {
    using namespace hmm;
    return routine(kAlignmentResumed, [&](Frame& frame) {
        ProbCall c(seqs1, index1, seqs2, index2, tables, threads, frame.polled);
        Progress progress(frame.polled, readReport(report), cellsOf(c.pairs));
        setPoll(c.knobs.control, frame.polled, &progress);
        std::atomic<std::uint64_t>* const cellsDone = c.knobs.control.cellsDone;
        const std::size_t n = c.pairs.size();
        for (std::size_t k = 0; k < n; ++k) {
            const double cells =
                static_cast<double>(c.pairs.first(k).length + 1) * (c.pairs.second(k).length + 1);
            if (cells > kDecodeCells)
                throw std::invalid_argument(
                    "pair " + std::to_string(k + 1) + " has " +
                    std::to_string(static_cast<long long>(cells)) +
                    " cells: the posterior decode holds 25 bytes a cell and takes at most " +
                    std::to_string(static_cast<long long>(kDecodeCells)) +
                    " cells a pair; decode = \"viterbi\" aligns it");
        }
        const probs::LogModel scoring = logModel(c.model);
        const int type = static_cast<int>(c.model.type);
        {
            // A worker holds a pair's grids, its passes and its walk; every
            // path stands with the posterior of each column, here and in R.
            std::vector<Need> needs(n);
            double fixed = static_cast<double>(n) * sizeof(DecodeResult);
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t a = c.pairs.first(k).length, b = c.pairs.second(k).length;
                needs[k] = Need{gridBytes(a, b) + meaBytes(a, b) +
                                    aloneBytes(a, b, type, true, c.knobs.storeBytes),
                                a, b};
                fixed += 2.0 * (static_cast<double>(a) + b) * (1 + sizeof(double));
            }
            requireStorage("working storage", needs, c.knobs.control.threads, fixed);
        }
        std::vector<DecodeResult> rs(n);
        std::vector<probs::Workspace> work(c.knobs.control.threads);
        std::vector<std::vector<double>> grids(c.knobs.control.threads);
        const std::size_t store = c.knobs.storeBytes;
        auto decodeOne = [&](std::size_t k, unsigned w, const std::atomic<bool>& stop) {
            const Sequence &a = c.pairs.first(k), &b = c.pairs.second(k);
            const std::size_t cells = (a.length + 1) * (b.length + 1);
            std::vector<double>& buffer = grids[w];
            buffer.assign(3 * cells, 0.0);
            const probs::Grid g{buffer.data(), buffer.data() + cells, buffer.data() + 2 * cells};
            DecodeResult& r = rs[k];
            const double ll =
                probs::forwardBackward(a.codes, a.length, b.codes, b.length, c.prob,
                                       work[w], nullptr, &g, store, &stop);
            if (std::isnan(ll)) return;
            // A pair the model cannot emit has posteriors of 0: its decode
            // is the path that scores them 0, whatever its moves.
            probs::decodeMEA(a.codes, a.length, b.codes, b.length, type, g,
                             ll > -std::numeric_limits<double>::infinity() ? &scoring : nullptr,
                             work[w], r.decoded);
            r.score =
                probs::scorePath(a.codes, a.length, b.codes, b.length, scoring, r.decoded);
            countColumns(a.codes, b.codes, r.decoded.start1, r.decoded.start2, r.decoded.path, r);
            // A pair of the decode is at most a second or so: counted whole.
            if (cellsDone)
                cellsDone->fetch_add(static_cast<std::uint64_t>(a.length) * b.length,
                                     std::memory_order_relaxed);
        };
        progress.watched([&] { runItems(n, c.knobs.control.threads, c.knobs.control, decodeOne); });
        guarded([&] { buildDecoded(rs, frame.slot); });
    });
}
