// The routines of probabilities: loglik() (the forward log-likelihood of
// every pair), counts() (expected counts summed over the pairs, for
// Baum-Welch), posterior() (the posterior grids of one pair) and decode()
// (the maximum expected accuracy path of every pair, with the posterior of
// each of its columns).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "knobs.h"
#include "plans.h"
#include "probs.h"
#include "r_bridge.h"
#include "r_read.h"
#include "runner.h"

namespace hmm {
namespace {

using probs::Counts;
using probs::Decoded;
using probs::Grid;
using probs::ProbModel;
using probs::Workspace;

// The sums of a call are the sums of its chunks of jobs in order, so they
// are the same bits on any number of threads. A chunk is one job (a batch
// is the largest), so that threads share the work evenly, unless the jobs
// are so many that their sums would take much room.
constexpr std::size_t kCountParts = 4096;
// Posterior grids and pointers of one pair, at 25 bytes a cell, up to this
// (1 GB a pair, held by each thread at once).
constexpr double kDecodeCells = 4e7;

ProbModel probabilities(const Model& m, varlo::Kernel kernel) {
    ProbModel p;
    p.kernel = kernel;
    for (int k = 0; k < kCodes * kCodes; ++k) p.eM[k] = std::exp(m.eM[k]);
    for (int k = 0; k < kCodes; ++k) {
        p.eI[k] = std::exp(m.eI[k]);
        p.eD[k] = std::exp(m.eD[k]);
        p.fX[k] = std::exp(m.fX[k]);
        p.fY[k] = std::exp(m.fY[k]);
    }
    p.MM = std::exp(m.MM);
    p.MI = std::exp(m.MI);
    p.MD = std::exp(m.MD);
    p.II = std::exp(m.II);
    p.IM = std::exp(m.IM);
    p.DD = std::exp(m.DD);
    p.DM = std::exp(m.DM);
    p.End = std::exp(m.End);
    p.exit = std::exp(m.exit);
    p.loop = std::exp(m.loop);
    p.type = static_cast<int>(m.type);
    return p;
}

probs::LogModel logModel(const Model& m) {
    probs::LogModel r;
    r.eM = m.eM;
    r.eI = m.eI;
    r.eD = m.eD;
    r.fX = m.fX;
    r.fY = m.fY;
    r.MM = m.MM;
    r.MI = m.MI;
    r.MD = m.MD;
    r.II = m.II;
    r.IM = m.IM;
    r.DD = m.DD;
    r.DM = m.DM;
    r.End = m.End;
    r.exit = m.exit;
    r.loop = m.loop;
    r.type = static_cast<int>(m.type);
    return r;
}

const Sequence& first(const PairSet& p, std::size_t k) { return p.seqs1[p.index1[k]]; }
const Sequence& second(const PairSet& p, std::size_t k) { return p.seqs2[p.index2[k]]; }

SEXP realVector(SEXP list, int at, R_xlen_t n, const double* values) {
    SEXP v = Rf_allocVector(REALSXP, n);
    SET_VECTOR_ELT(list, at, v);
    for (R_xlen_t k = 0; k < n; ++k) REAL(v)[k] = values[k];
    return v;
}

SEXP namedList(const std::vector<const char*>& names, Slot& slot) {
    SEXP result = Rf_allocVector(VECSXP, static_cast<R_xlen_t>(names.size()));
    slot.hold(result);
    SEXP n = Rf_allocVector(STRSXP, static_cast<R_xlen_t>(names.size()));
    Rf_setAttrib(result, R_NamesSymbol, n);
    for (std::size_t k = 0; k < names.size(); ++k)
        SET_STRING_ELT(n, static_cast<R_xlen_t>(k), Rf_mkChar(names[k]));
    return result;
}

// x is protected; dim is filled before R checks it against x's length.
void setDim(SEXP x, int rows, int cols) {
    SEXP dim = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(dim)[0] = rows;
    INTEGER(dim)[1] = cols;
    Rf_setAttrib(x, R_DimSymbol, dim);
    UNPROTECT(1);
}

// The common start of every routine: the pairs, the model and the threads.
struct Call {
    PairSet pairs;
    Model model;
    Knobs knobs;
};

// The work of a call: batches of up to eight pairs that the lane fills
// take, of similar lengths (longest first), then every other pair alone.
struct Job {
    std::size_t pair[probs::kProbLanes];
    std::size_t count;
    bool lanes;
};

std::vector<Job> jobsOf(const PairSet& pairs, int type) {
    std::vector<std::size_t> short_, long_;
    for (std::size_t k = 0; k < pairs.size(); ++k)
        (probs::inLanes(first(pairs, k).length, second(pairs, k).length, type) ? short_ : long_)
            .push_back(k);
    std::sort(short_.begin(), short_.end(), [&](std::size_t a, std::size_t b) {
        const std::size_t na = first(pairs, a).length, nb = first(pairs, b).length;
        if (na != nb) return na > nb;
        const std::size_t ma = second(pairs, a).length, mb = second(pairs, b).length;
        if (ma != mb) return ma > mb;
        return a < b;
    });
    std::vector<Job> jobs;
    for (std::size_t at = 0; at < short_.size(); at += probs::kProbLanes) {
        Job j{};
        j.lanes = true;
        j.count = std::min(probs::kProbLanes, short_.size() - at);
        for (std::size_t k = 0; k < j.count; ++k) j.pair[k] = short_[at + k];
        jobs.push_back(j);
    }
    for (const std::size_t k : long_) {
        Job j{};
        j.count = 1;
        j.pair[0] = k;
        jobs.push_back(j);
    }
    return jobs;
}

// The batches that would alone take longer than a thread's share of the
// call, which two threads then share (probs::LaneSplit); none on one
// thread, or where a chunk holds several jobs. A batch's work goes as its
// longest rows times its longest columns.
std::vector<bool> sharedJobs(const PairSet& pairs, const std::vector<Job>& jobs, unsigned threads,
                             std::size_t chunk) {
    std::vector<bool> shared(jobs.size(), false);
    if (threads < 2 || chunk != 1) return shared;
    std::vector<double> cells(jobs.size(), 0.0);
    double total = 0;
    for (std::size_t q = 0; q < jobs.size(); ++q) {
        std::size_t n = 0, m = 0;
        for (std::size_t k = 0; k < jobs[q].count; ++k) {
            n = std::max(n, first(pairs, jobs[q].pair[k]).length);
            m = std::max(m, second(pairs, jobs[q].pair[k]).length);
        }
        cells[q] = static_cast<double>(n) * static_cast<double>(m);
        total += cells[q];
    }
    for (std::size_t q = 0; q < jobs.size(); ++q)
        shared[q] = jobs[q].lanes && cells[q] >= 1e5 && cells[q] > total / threads;
    return shared;
}

// A batch's pairs for lanesBatch().
void lanePairs(const PairSet& pairs, const Job& job, probs::LanePair* out) {
    for (std::size_t k = 0; k < job.count; ++k) {
        const Sequence &a = first(pairs, job.pair[k]), &b = second(pairs, job.pair[k]);
        out[k] = probs::LanePair{a.codes, a.length, b.codes, b.length};
    }
}

// What a worker holds for each job: a lane batch, or a pair alone on the
// anti-diagonals.
std::vector<Need> jobNeeds(const PairSet& pairs, const std::vector<Job>& jobs, int type,
                           bool backward, std::size_t storeBytes) {
    std::vector<Need> needs(jobs.size());
    for (std::size_t q = 0; q < jobs.size(); ++q) {
        std::size_t n = 0, m = 0;
        for (std::size_t k = 0; k < jobs[q].count; ++k) {
            n = std::max(n, first(pairs, jobs[q].pair[k]).length);
            m = std::max(m, second(pairs, jobs[q].pair[k]).length);
        }
        needs[q] = Need{jobs[q].lanes ? laneBytes(n, m, backward)
                                      : aloneBytes(n, m, type, backward, storeBytes),
                        n, m};
    }
    return needs;
}

void readCall(SEXP seqs1, SEXP index1, SEXP seqs2, SEXP index2, SEXP tables,
              SEXP threads, Slot& polled, Call& c) {
    readPairs(seqs1, index1, seqs2, index2, c.pairs);
    readModel(tables, c.model);
    c.knobs = requestedKnobs(readThreads(threads));
    setPoll(c.knobs.control, polled);
}

}  // namespace
}  // namespace hmm

extern "C" SEXP _varloHMM_loglik(SEXP seqs1, SEXP index1, SEXP seqs2, SEXP index2, SEXP tables,
                                 SEXP threads) {
    using namespace hmm;
    return routine(kLogLikResumed, [&](Frame& frame) {
        Call c;
        readCall(seqs1, index1, seqs2, index2, tables, threads, frame.polled, c);
        const ProbModel model = probabilities(c.model, c.knobs.control.kernel);
        const std::vector<Job> jobs = jobsOf(c.pairs, model.type);
        // The log-likelihoods, here and in R.
        requireStorage("working storage",
                       jobNeeds(c.pairs, jobs, model.type, false, c.knobs.storeBytes),
                       c.knobs.control.threads, 2.0 * c.pairs.size() * sizeof(double));
        std::vector<double> ll(c.pairs.size());
        std::vector<Workspace> work(c.knobs.control.threads);
        std::vector<probs::LaneWorkspace> lanes(c.knobs.control.threads);
        runItems(jobs.size(), c.knobs.control.threads, c.knobs.control,
                 [&](std::size_t item, unsigned w, const std::atomic<bool>& stop) {
                     const Job& job = jobs[item];
                     if (job.lanes) {
                         probs::LanePair lp[probs::kProbLanes];
                         double out[probs::kProbLanes];
                         lanePairs(c.pairs, job, lp);
                         probs::lanesBatch(lp, job.count, model, lanes[w], work[w], c.knobs.storeBytes, out,
                                           nullptr, &stop);
                         for (std::size_t k = 0; k < job.count; ++k) ll[job.pair[k]] = out[k];
                         return;
                     }
                     const std::size_t k = job.pair[0];
                     const Sequence &a = first(c.pairs, k), &b = second(c.pairs, k);
                     ll[k] = probs::logLikelihood(a.codes, a.length, b.codes, b.length, model,
                                                  work[w], &stop);
                 });
        guarded([&] {
            SEXP result = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(ll.size()));
            frame.slot.hold(result);
            for (std::size_t k = 0; k < ll.size(); ++k) REAL(result)[k] = ll[k];
        });
    });
}

extern "C" SEXP _varloHMM_counts(SEXP seqs1, SEXP index1, SEXP seqs2, SEXP index2, SEXP tables,
                                 SEXP threads) {
    using namespace hmm;
    return routine(kCountsResumed, [&](Frame& frame) {
        Call c;
        readCall(seqs1, index1, seqs2, index2, tables, threads, frame.polled, c);
        const ProbModel model = probabilities(c.model, c.knobs.control.kernel);
        const std::size_t n = c.pairs.size();
        const std::vector<Job> jobs = jobsOf(c.pairs, model.type);
        const std::size_t chunk = jobs.size() / kCountParts + 1;
        const std::size_t chunks = (jobs.size() + chunk - 1) / chunk;
        const std::size_t store = c.knobs.storeBytes;
        const std::vector<bool> shared = sharedJobs(c.pairs, jobs, c.knobs.control.threads, chunk);
        {
            // A shared batch is held by two workers, and its posteriors by
            // row beside them. The log-likelihoods stand here and in R, with
            // the sums of each chunk.
            std::vector<Need> needs = jobNeeds(c.pairs, jobs, model.type, true, store);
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
        std::vector<Workspace> work(c.knobs.control.threads);
        std::vector<probs::LaneWorkspace> lanes(c.knobs.control.threads);
        // Items in order: each chunk, or the two halves of a shared batch.
        std::vector<std::unique_ptr<probs::LaneSplit>> splits(chunks);
        std::vector<std::size_t> itemPart;
        std::vector<int> itemHalf;
        for (std::size_t part = 0; part < chunks; ++part) {
            if (!shared[part]) {
                itemPart.push_back(part);
                itemHalf.push_back(-1);
                continue;
            }
            probs::LanePair lp[probs::kProbLanes];
            lanePairs(c.pairs, jobs[part], lp);
            splits[part].reset(new probs::LaneSplit());
            probs::prepareSplit(lp, jobs[part].count, *splits[part]);
            for (int half = 0; half < 2; ++half) {
                itemPart.push_back(part);
                itemHalf.push_back(half);
            }
        }
        runItems(itemPart.size(), c.knobs.control.threads, c.knobs.control,
                 [&](std::size_t at, unsigned w, const std::atomic<bool>& stop) {
                     const std::size_t part = itemPart[at];
                     if (itemHalf[at] >= 0) {
                         const Job& job = jobs[part];
                         probs::LaneSplit& split = *splits[part];
                         probs::LanePair lp[probs::kProbLanes];
                         lanePairs(c.pairs, job, lp);
                         if (!probs::lanesBatchHalf(lp, job.count, model, lanes[w], work[w], store,
                                                    split, itemHalf[at], &stop))
                             return;
                         for (std::size_t k = 0; k < job.count; ++k) {
                             ll[job.pair[k]] = split.logLik[k];
                             if (std::isfinite(split.logLik[k])) parts[part].add(split.counts[k]);
                         }
                         return;
                     }
                     for (std::size_t item = part * chunk;
                          item < std::min(jobs.size(), (part + 1) * chunk); ++item) {
                         const Job& job = jobs[item];
                         if (job.lanes) {
                             probs::LanePair lp[probs::kProbLanes];
                             double out[probs::kProbLanes];
                             Counts one[probs::kProbLanes];
                             lanePairs(c.pairs, job, lp);
                             probs::lanesBatch(lp, job.count, model, lanes[w], work[w], store, out, one,
                                               &stop);
                             for (std::size_t k = 0; k < job.count; ++k) {
                                 ll[job.pair[k]] = out[k];
                                 if (std::isfinite(out[k])) parts[part].add(one[k]);
                             }
                             continue;
                         }
                         const std::size_t k = job.pair[0];
                         const Sequence &a = first(c.pairs, k), &b = second(c.pairs, k);
                         Counts one;
                         ll[k] = probs::forwardBackward(a.codes, a.length, b.codes, b.length, model,
                                                        work[w], &one, nullptr, store, &stop);
                         // A pair of probability 0 has no expected counts.
                         if (std::isfinite(ll[k])) parts[part].add(one);
                     }
                 });
        Counts total;
        for (const Counts& part : parts) total.add(part);
        guarded([&] {
            SEXP result = namedList({"logLik", "trans", "M", "I", "D"}, frame.slot);
            realVector(result, 0, static_cast<R_xlen_t>(n), ll.data());
            const double trans[7] = {total.MM, total.MI, total.MD, total.IM,
                                     total.II, total.DM, total.DD};
            realVector(result, 1, 7, trans);
            // By column, rows the codes of seq1.
            double M[kCodes * kCodes];
            for (int c1 = 0; c1 < kCodes; ++c1)
                for (int c2 = 0; c2 < kCodes; ++c2) M[c1 + kCodes * c2] = total.M[c1 * kCodes + c2];
            setDim(realVector(result, 2, kCodes * kCodes, M), kCodes, kCodes);
            realVector(result, 3, kCodes, total.I);
            realVector(result, 4, kCodes, total.D);
        });
    });
}

extern "C" SEXP _varloHMM_posterior(SEXP seqs1, SEXP index1, SEXP seqs2, SEXP index2, SEXP tables) {
    using namespace hmm;
    return routine(kPosteriorResumed, [&](Frame& frame) {
        Call c;
        readPairs(seqs1, index1, seqs2, index2, c.pairs);
        readModel(tables, c.model);
        c.knobs = requestedKnobs(1);
        setPoll(c.knobs.control, frame.polled);
        if (c.pairs.size() != 1) throw std::invalid_argument("posterior() takes one pair");
        const Sequence &a = first(c.pairs, 0), &b = second(c.pairs, 0);
        const double cells = static_cast<double>(a.length + 1) * (b.length + 1);
        if (cells > static_cast<double>(INT_MAX) / 2)
            throw std::invalid_argument("the pair has more cells than an R matrix holds");
        const ProbModel model = probabilities(c.model, c.knobs.control.kernel);
        requireStorage("storage of the posterior matrices",
                       {Need{aloneBytes(a.length, b.length, model.type, true, c.knobs.storeBytes),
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
        Workspace work;
        const Grid g{grid[0], grid[1], grid[2]};
        double ll = 0;
        runItems(1, 1, c.knobs.control,
                 [&](std::size_t, unsigned, const std::atomic<bool>& s) {
                     ll = probs::forwardBackward(a.codes, a.length, b.codes, b.length, model, work,
                                                 nullptr, &g, c.knobs.storeBytes, &s);
                 });
        guarded([&] { REAL(VECTOR_ELT(frame.slot.value, 0))[0] = ll; });
    });
}

namespace hmm {
namespace {

struct DecodeResult {
    Decoded decoded;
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
        Call c;
        readCall(seqs1, index1, seqs2, index2, tables, threads, frame.polled, c);
        Progress progress(frame.polled, readReport(report), cellsOf(c.pairs));
        setPoll(c.knobs.control, frame.polled, &progress);
        std::atomic<std::uint64_t>* const cellsDone = c.knobs.control.cellsDone;
        const std::size_t n = c.pairs.size();
        for (std::size_t k = 0; k < n; ++k) {
            const double cells =
                static_cast<double>(first(c.pairs, k).length + 1) * (second(c.pairs, k).length + 1);
            if (cells > kDecodeCells)
                throw std::invalid_argument(
                    "pair " + std::to_string(k + 1) + " has " +
                    std::to_string(static_cast<long long>(cells)) +
                    " cells: the posterior decode holds 25 bytes a cell and takes at most " +
                    std::to_string(static_cast<long long>(kDecodeCells)) +
                    " cells a pair; decode = \"viterbi\" aligns it");
        }
        const ProbModel model = probabilities(c.model, c.knobs.control.kernel);
        const probs::LogModel scoring = logModel(c.model);
        const int type = static_cast<int>(c.model.type);
        {
            // A worker holds a pair's grids, its passes and its walk; every
            // path stands with the posterior of each column, here and in R.
            std::vector<Need> needs(n);
            double fixed = static_cast<double>(n) * sizeof(DecodeResult);
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t a = first(c.pairs, k).length, b = second(c.pairs, k).length;
                needs[k] = Need{gridBytes(a, b) + meaBytes(a, b) +
                                    aloneBytes(a, b, type, true, c.knobs.storeBytes),
                                a, b};
                fixed += 2.0 * (static_cast<double>(a) + b) * (1 + sizeof(double));
            }
            requireStorage("working storage", needs, c.knobs.control.threads, fixed);
        }
        std::vector<DecodeResult> rs(n);
        std::vector<Workspace> work(c.knobs.control.threads);
        std::vector<std::vector<double>> grids(c.knobs.control.threads);
        const std::size_t store = c.knobs.storeBytes;
        auto decodeOne = [&](std::size_t k, unsigned w, const std::atomic<bool>& stop) {
            const Sequence &a = first(c.pairs, k), &b = second(c.pairs, k);
            const std::size_t cells = (a.length + 1) * (b.length + 1);
            std::vector<double>& buffer = grids[w];
            buffer.assign(3 * cells, 0.0);
            const Grid g{buffer.data(), buffer.data() + cells, buffer.data() + 2 * cells};
            DecodeResult& r = rs[k];
            const double ll =
                probs::forwardBackward(a.codes, a.length, b.codes, b.length, model,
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
