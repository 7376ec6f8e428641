#include "viterbi.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <stdexcept>

#include <varlo/simd/dispatch.h>
#include <varlo/storage.h>

#include "buffer.h"
#include "lanes.h"
#include "long_global.h"

namespace hmm {

namespace {
// Cells of rows 1..rows of the batch's pairs.
std::uint64_t cellsOfRows(const LaneJob& job, std::size_t rows) {
    std::uint64_t cells = 0;
    for (std::size_t k = 0; k < kLanes; ++k)
        cells += static_cast<std::uint64_t>(job.m[k]) * std::min(rows, job.n[k]);
    return cells;
}
}  // namespace

bool rowsDone(LaneJob& job, std::size_t i) {
    if (job.cellsDone) {
        // One shared counter for every thread: added to rarely.
        const std::uint64_t cells = cellsOfRows(job, i - 1);
        if (cells - job.counted >= (std::uint64_t{1} << 20)) {
            job.cellsDone->fetch_add(cells - job.counted, std::memory_order_relaxed);
            job.counted = cells;
        }
    }
    return job.stop->load(std::memory_order_relaxed);
}

namespace {

using FillLanes = void (*)(LaneJob&);

// Up to kLanes pairs of similar size, by their indices in the call.
struct Batch {
    std::size_t pair[kLanes];
    std::size_t count, N, M;
};

// What a batch's fill works in, in doubles and pointer words.
struct Need {
    std::size_t doubles, words;
};
Need needOf(const Batch& b) {
    const std::size_t R = b.N + 1, C = b.M + 1;
    return {kLanes * (R * 3 + C * 3 + 9 * C + kCodes * C), R * C};
}

struct Scratch {
    Buffer<double> doubles;
    Buffer<PointerWord> words;
    Buffer<std::uint8_t> codes;
};

// The prefix flank scores of a sequence, P(0) = exit and
// P(i) = (P(i - 1) + loop) + f(c_i), into out[i * kLanes] for i = 0..length,
// and the suffix ones S(length) = exit, S(i) = (S(i + 1) + loop) + f(c_{i+1}).
void flankScores(const Model& md, const double* f, Sequence s, double* prefix, double* suffix) {
    double p = md.exit;
    prefix[0] = p;
    for (std::size_t i = 1; i <= s.length; ++i) {
        p = (p + md.loop) + f[s.codes[i - 1]];
        prefix[i * kLanes] = p;
    }
    double q = md.exit;
    suffix[s.length * kLanes] = q;
    for (std::size_t i = s.length; i-- > 0;) {
        q = (q + md.loop) + f[s.codes[i]];
        suffix[i * kLanes] = q;
    }
}

// Whether the gap emissions add nothing: all +0, and no score -0, so that
// no sum of the fill is -0 either and x + 0 is x.
bool silentGaps(const Model& md) {
    auto negativeZero = [](double v) { return v == 0 && std::signbit(v); };
    bool silent = true;
    for (int c = 0; c < kCodes; ++c) {
        silent = silent && md.eI[c] == 0 && md.eD[c] == 0 && !negativeZero(md.eI[c]) &&
                 !negativeZero(md.eD[c]) && !negativeZero(md.fX[c]) && !negativeZero(md.fY[c]);
        for (int d = 0; d < kCodes; ++d) silent = silent && !negativeZero(md.eM[c * kCodes + d]);
    }
    const double others[] = {md.MM, md.MI, md.MD, md.IM, md.II, md.DM, md.DD, md.End, md.exit, md.loop};
    for (double v : others) silent = silent && !negativeZero(v);
    return silent;
}

// Walks lane k of a filled batch back from its best end.
void traceLane(const LaneJob& job, std::size_t k, Sequence x, Sequence y, PathResult& out) {
    const std::size_t W = job.M + 1;
    std::size_t i = job.bestI[k], j = job.bestJ[k];
    int s = job.bestState[k];
    out.score = job.best[k];
    out.end1 = i;
    out.end2 = j;
    std::string& path = out.path;
    path.clear();
    auto bit = [&](PointerWord w, unsigned plane) { return w >> (plane * kLanes + k) & 1u; };
    for (;;) {
        const PointerWord w = job.pointers[i * W + j];
        if (s == 0) {
            // A path starts where Begin holds M; one that would step into
            // the border's M ends there too (only a score of -Inf does).
            if (bit(w, kBegin) || i == 0 || j == 0) break;
            path.push_back('M');
            s = bit(w, kQ) ? (bit(w, kP) ? 0 : 1) : 2;
            --i;
            --j;
        } else if (s == 1) {
            if (i == 0) break;
            path.push_back('I');
            s = bit(w, kTI) ? 0 : 1;
            --i;
        } else {
            if (j == 0) break;
            path.push_back('D');
            s = bit(w, kTD) ? 0 : 2;
            --j;
        }
    }
    std::reverse(path.begin(), path.end());
    out.start1 = i + 1;
    out.start2 = j + 1;
    countColumns(x.codes, y.codes, out.start1, out.start2, path, out);
}

void alignBatch(const Model& md, const PairSet& pairs, const Batch& b, FillLanes fill,
                bool lookup, bool silent, Scratch& scratch, const std::atomic<bool>& stop,
                std::atomic<std::uint64_t>* cellsDone, std::vector<PathResult>& results) {
    const std::size_t N = b.N, M = b.M, R = N + 1, C = M + 1;
    const Need need = needOf(b);
    double* d = scratch.doubles.reserve(need.doubles);
    std::uint8_t* code1 = scratch.codes.reserve(kLanes * (R + C));
    std::uint8_t* code2 = code1 + kLanes * R;
    LaneJob job;
    job.N = N;
    job.M = M;
    job.model = &md;
    job.silent = silent;
    job.code1 = code1;
    job.code2 = code2;
    job.bases = true;
    double* rowEI = d;
    double* rowB = rowEI + kLanes * R;
    double* rowE = rowB + kLanes * R;
    double* colED = rowE + kLanes * R;
    double* colB = colED + kLanes * C;
    double* colE = colB + kLanes * C;
    job.rows = colE + kLanes * C;
    double* profile = job.rows + 9 * kLanes * C;
    job.rowEI = rowEI;
    job.colED = colED;
    job.rowB = rowB;
    job.colB = colB;
    job.rowE = rowE;
    job.colE = colE;
    job.pointers = scratch.words.reserve(need.words);
    job.stop = &stop;
    job.cellsDone = cellsDone;
    job.counted = 0;
    const double nan = __builtin_nan("");
    int largest1[kLanes];
    for (std::size_t k = 0; k < kLanes; ++k) {
        // Lanes past the batch's pairs align nothing: a pair of no cells.
        const bool real = k < b.count;
        const Sequence x = real ? pairs.seqs1[pairs.index1[b.pair[k]]] : Sequence{nullptr, 0};
        const Sequence y = real ? pairs.seqs2[pairs.index2[b.pair[k]]] : Sequence{nullptr, 0};
        job.n[k] = x.length;
        job.m[k] = y.length;
        int largest = 0;
        code1[k] = 0;
        rowEI[k] = md.eI[0];
        for (std::size_t i = 1; i <= N; ++i) {
            const std::uint8_t c = i <= x.length ? x.codes[i - 1] : 0;
            code1[i * kLanes + k] = c;
            rowEI[i * kLanes + k] = md.eI[c];
            largest = c > largest ? c : largest;
        }
        colED[k] = md.eD[0];
        code2[k] = 0;
        for (std::size_t j = 1; j <= M; ++j) {
            const std::uint8_t c = j <= y.length ? y.codes[j - 1] : 0;
            code2[j * kLanes + k] = c;
            colED[j * kLanes + k] = md.eD[c];
            job.bases = job.bases && c < 4;
        }
        job.bases = job.bases && largest < 4;
        largest1[k] = largest;
        if (md.type != Type::Global) {
            flankScores(md, md.fX, x, rowB + k, rowE + k);
            for (std::size_t i = x.length + 1; i <= N; ++i) {
                rowB[i * kLanes + k] = -__builtin_inf();
                rowE[i * kLanes + k] = nan;
            }
        }
        if (md.type == Type::Local) {
            flankScores(md, md.fY, y, colB + k, colE + k);
            for (std::size_t j = y.length + 1; j <= M; ++j) {
                colB[j * kLanes + k] = -__builtin_inf();
                colE[j * kLanes + k] = nan;
            }
        }
    }
    // The profiles, unless the fill reads eM from its table of 16.
    for (std::size_t k = 0; k < kLanes && !(lookup && job.bases); ++k) {
        job.profile[k] = profile;
        for (int c1 = 0; c1 <= largest1[k]; ++c1) {
            const double* row = md.eM + c1 * kCodes;
            for (std::size_t j = 0; j <= M; ++j) profile[c1 * C + j] = row[code2[j * kLanes + k]];
        }
        profile += (largest1[k] + 1) * C;
    }
    fill(job);
    if (stop.load(std::memory_order_relaxed)) return;
    if (cellsDone) cellsDone->fetch_add(cellsOfRows(job, N) - job.counted, std::memory_order_relaxed);
    for (std::size_t k = 0; k < b.count; ++k)
        traceLane(job, k, pairs.seqs1[pairs.index1[b.pair[k]]], pairs.seqs2[pairs.index2[b.pair[k]]],
                  results[b.pair[k]]);
}

}  // namespace

void viterbiPairs(const Model& md, const PairSet& pairs, const varlo::Control& control,
                  std::vector<PathResult>& results) {
    const std::size_t count = pairs.size();
    results.assign(count, PathResult());
    auto x = [&](std::size_t p) { return pairs.seqs1[pairs.index1[p]]; };
    auto y = [&](std::size_t p) { return pairs.seqs2[pairs.index2[p]]; };

    std::vector<std::size_t> longPairs, shortPairs;
    for (std::size_t p = 0; p < count; ++p) {
        const bool tiled = md.type == Type::Global &&
                           fillsInTiles(x(p).length, y(p).length, control.tileRows,
                                        control.tileCols);
        (tiled ? longPairs : shortPairs).push_back(p);
    }
    // Largest first, so that the last batches to run are the short ones.
    std::sort(shortPairs.begin(), shortPairs.end(), [&](std::size_t a, std::size_t b) {
        if (x(a).length != x(b).length) return x(a).length > x(b).length;
        if (y(a).length != y(b).length) return y(a).length > y(b).length;
        return a < b;
    });
    std::vector<Batch> batches;
    batches.reserve(shortPairs.size() / kLanes + 1);
    for (std::size_t at = 0; at < shortPairs.size(); at += kLanes) {
        Batch b{};
        b.count = std::min(kLanes, shortPairs.size() - at);
        for (std::size_t k = 0; k < b.count; ++k) {
            const std::size_t p = shortPairs[at + k];
            b.pair[k] = p;
            b.N = std::max(b.N, x(p).length);
            b.M = std::max(b.M, y(p).length);
        }
        batches.push_back(b);
    }

    const unsigned threads = control.threads < 1 ? 1 : control.threads;
    if (!batches.empty()) {
        // Each worker may meet one of the largest batches at once.
        std::vector<std::size_t> order(batches.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        const std::size_t top = std::min<std::size_t>(threads, order.size());
        std::partial_sort(order.begin(), order.begin() + top, order.end(),
                          [&](std::size_t a, std::size_t b) {
                              return needOf(batches[a]).words > needOf(batches[b]).words;
                          });
        const Batch& largest = batches[order[0]];
        varlo::StoragePlan plan("working storage", largest.N, largest.M);
        for (std::size_t t = 0; t < top; ++t) {
            const Need need = needOf(batches[order[t]]);
            plan.add(need.doubles, sizeof(double));
            plan.add(need.words, sizeof(PointerWord));
        }
        plan.require();
    }

    varlo::Control tiled = control;
    tiled.threads = threads;
    for (const std::size_t p : longPairs) {
        results[p] = alignLongGlobal(md, x(p), y(p), tiled);
        PathResult& r = results[p];
        countColumns(x(p).codes, y(p).codes, r.start1, r.start2, r.path, r);
    }

    const FillLanes fill = varlo::simd::pick<FillLanes>(control.kernel, fillLanesAvx512,
                                                        fillLanesAvx2, fillLanesPortable);
    const bool silent = silentGaps(md);
    std::vector<Scratch> scratch(std::min<std::size_t>(threads, batches.size()));
    runItems(batches.size(), threads, control,
             [&](std::size_t item, unsigned worker, const std::atomic<bool>& stop) {
                 alignBatch(md, pairs, batches[item], fill, fill == fillLanesAvx512, silent,
                            scratch[worker], stop, control.cellsDone, results);
             });
}

}  // namespace hmm
