#include "viterbi.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <varlo/simd/dispatch.h>

#include "engine_buffer.h"
#include "viterbi_lanes.h"
#include "engine_plans.h"

namespace hmm {

namespace {

// Cells of rows 1..rows of the batch's pairs.
std::uint64_t cellsOfRows(const LaneJob& job, std::size_t rows) {
    std::uint64_t cells = 0;
    for (std::size_t k = 0; k < kLanes; ++k)
        cells += static_cast<std::uint64_t>(job.m[k]) * std::min(rows, job.n[k]);
    return cells;
}

using FillLanes = void (*)(LaneJob&);

// Up to kLanes pairs of similar size, by their indices in the call.
struct Batch {
    std::size_t pair[kLanes];
    std::size_t count, N, M;
};

// A lane batch of at least kStripedCells rows times columns takes as long
// as some six of its pairs alone on varlo's stripes; a smaller one as one
// or two, each pair's fixed costs weighing more (bench/lone.md).
constexpr double kStripedCells = 65536;
double stripedShare(double rowsTimesColumns) {
    return rowsTimesColumns >= kStripedCells ? 6 : 2;
}

// The doubles a batch's fill works in, and the bytes of them with its
// pointer words.
std::size_t doublesOf(const Batch& b) {
    const std::size_t R = b.N + 1, C = b.M + 1;
    return kLanes * (R * 3 + C * 3 + 9 * C + kCodes * C);
}
double bytesOf(const Batch& b) {
    return static_cast<double>(doublesOf(b)) * sizeof(double) +
           static_cast<double>(b.N + 1) * static_cast<double>(b.M + 1) * sizeof(PointerWord);
}

struct Scratch {
    Buffer<double> doubles;
    Buffer<PointerWord> words;
    Buffer<std::uint8_t> codes;
};

// Lane k of one side of a batch, place i at i * kLanes + k for
// i = 0..count: the codes of s (0 at place 0 and past its end), their gap
// emissions e (of the codes in `scored`: s's own, or its scored codes), and
// where `flanks`, its prefix flank scores of f, P(0) = exit and
// P(i) = (P(i - 1) + loop) + f(c_i), into B and its suffix ones,
// S(length) = exit and S(i) = (S(i + 1) + loop) + f(c_{i+1}), into E; past
// its end, no path begins (-Inf) or ends (NaN). Returns the largest code.
int laySide(const Model& md, Sequence s, const std::uint8_t* scored, std::size_t count,
            std::size_t k, const double* e, const double* f, bool flanks, std::uint8_t* code,
            double* gap, double* B, double* E) {
    int largest = 0;
    code[k] = 0;
    gap[k] = e[0];
    for (std::size_t i = 1; i <= count; ++i) {
        const bool in = i <= s.length;
        const std::uint8_t c = in ? s.codes[i - 1] : 0;
        code[i * kLanes + k] = c;
        gap[i * kLanes + k] = e[in ? scored[i - 1] : 0];
        largest = c > largest ? c : largest;
    }
    if (!flanks) return largest;
    double p = md.exit;
    B[k] = p;
    for (std::size_t i = 1; i <= s.length; ++i) {
        p = (p + md.loop) + f[scored[i - 1]];
        B[i * kLanes + k] = p;
    }
    double q = md.exit;
    E[s.length * kLanes + k] = q;
    for (std::size_t i = s.length; i-- > 0;) {
        q = (q + md.loop) + f[scored[i]];
        E[i * kLanes + k] = q;
    }
    for (std::size_t i = s.length + 1; i <= count; ++i) {
        B[i * kLanes + k] = -__builtin_inf();
        E[i * kLanes + k] = __builtin_nan("");
    }
    return largest;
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
    for (std::size_t s = 0; s < md.readD.size(); ++s)
        silent = silent && md.readD[s] == 0 && !negativeZero(md.readD[s]) &&
                 !negativeZero(md.readY[s]);
    for (const double v : md.readM) silent = silent && !negativeZero(v);
    const double others[] = {md.MM, md.MI, md.MD, md.IM, md.II, md.DM, md.DD, md.End, md.exit, md.loop};
    for (double v : others) silent = silent && !negativeZero(v);
    return silent;
}

// Walks lane k of a filled batch back from its best end.
void traceLane(const LaneJob& job, std::size_t k, Sequence x, Sequence y, PathResult& out) {
    // The pointers lie row by row, each row M + 1 words wide for the whole batch, whatever the
    // length of this lane's own pair.
    const std::size_t W = job.M + 1;
    std::size_t i = job.bestI[k], j = job.bestJ[k];
    int s = job.bestState[k];
    out.score = job.best[k];
    out.end1 = i;
    out.end2 = j;
    std::string& path = out.path;
    path.clear();
    // Each plane takes kLanes neighbouring bits of the word, one for each lane: plane 2 of lane 3
    // is bit 2 * kLanes + 3.
    auto bit = [&](PointerWord w, unsigned plane) { return w >> (plane * kLanes + k) & 1u; };
    for (;;) {
        const PointerWord w = job.pointers[i * W + j];
        if (s == 0) {
            // A path starts where Begin holds M; one that would step into
            // the border's M ends there too (only a score of -Inf does).
            if (bit(w, kBegin) || i == 0 || j == 0) break;
            path.push_back('M');
            // Two bits choose among three states: without kQ the path came from D, and with it kP
            // tells M from I.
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
    // The walk stops at the cell before the first letter, so the 1-based start is one further on.
    // From bestI = 5 with path MMM, i ends at 2, giving start1 = 3 and end1 = 5.
    out.start1 = i + 1;
    out.start2 = j + 1;
    // Needs the starts and the path in forward order, so it comes after the reversal.
    countColumns(x.codes, y.codes, out.start1, out.start2, path, out);
}

void alignBatch(const Model& md, const PairSet& pairs, const Batch& b, FillLanes fill,
                bool lookup, bool silent, Scratch& scratch, const std::atomic<bool>& stop,
                std::atomic<std::uint64_t>* cellsDone, std::vector<PathResult>& results) {
    const std::size_t N = b.N, M = b.M, R = N + 1, C = M + 1;
    double* d = scratch.doubles.reserve(doublesOf(b));
    auto take = [&](std::size_t count) {
        double* part = d;
        d += count;
        return part;
    };
    LaneJob job;
    job.N = N;
    job.M = M;
    job.model = &md;
    job.silent = silent;
    job.bases = true;
    job.code1 = scratch.codes.reserve(kLanes * (R + C));
    job.code2 = job.code1 + kLanes * R;
    job.rowEI = take(kLanes * R);
    job.rowB = take(kLanes * R);
    job.rowE = take(kLanes * R);
    job.colED = take(kLanes * C);
    job.colB = take(kLanes * C);
    job.colE = take(kLanes * C);
    job.rows = take(9 * kLanes * C);
    job.pointers = scratch.words.reserve(R * C);
    job.stop = &stop;
    job.cellsDone = cellsDone;
    job.counted = 0;
    int largest1[kLanes];
    ReadScores scores2[kLanes];
    for (std::size_t k = 0; k < kLanes; ++k) {
        // Lanes past the batch's pairs align nothing: a pair of no cells.
        const bool real = k < b.count;
        const Sequence x = real ? pairs.first(b.pair[k]) : Sequence{nullptr, 0};
        const Sequence y = real ? pairs.second(b.pair[k]) : Sequence{nullptr, 0};
        const ReadScores& r = scores2[k] = readScores(md, y);
        job.n[k] = x.length;
        job.m[k] = y.length;
        largest1[k] = laySide(md, x, x.codes, N, k, md.eI, md.fX, md.type != Type::Global,
                              job.code1, job.rowEI, job.rowB, job.rowE);
        const int largest2 = laySide(md, y, r.codes, M, k, r.eD, r.fY, md.type == Type::Local,
                                     job.code2, job.colED, job.colB, job.colE);
        // The table of 16 knows codes only, not the classes of qualities.
        job.bases = job.bases && largest1[k] < 4 && largest2 < 4 && !y.scored;
    }
    // The profiles, unless the fill reads eM from its table of 16.
    for (std::size_t k = 0; k < kLanes && !(lookup && job.bases); ++k) {
        double* profile = take((largest1[k] + 1) * C);
        job.profile[k] = profile;
        const ReadScores& r = scores2[k];
        for (int c1 = 0; c1 <= largest1[k]; ++c1) {
            const double* row = md.eM + c1 * kCodes;
            for (std::size_t j = 0; j <= M; ++j)
                profile[c1 * C + j] = row[job.code2[j * kLanes + k]];
            if (r.eM == md.eM) continue;
            const double* scored = r.eM + c1 * r.width;
            for (std::size_t j = 1; j <= job.m[k]; ++j)
                profile[c1 * C + j] = scored[r.codes[j - 1]];
        }
    }
    fill(job);
    if (stop.load(std::memory_order_relaxed)) return;
    if (cellsDone) cellsDone->fetch_add(cellsOfRows(job, N) - job.counted, std::memory_order_relaxed);
    for (std::size_t k = 0; k < b.count; ++k)
        traceLane(job, k, pairs.first(b.pair[k]), pairs.second(b.pair[k]), results[b.pair[k]]);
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

void viterbiPairs(const Model& md, const PairSet& pairs, const varlo::Control& control,
                  std::vector<PathResult>& results) {
    results.assign(pairs.size(), PathResult());
    auto n = [&](std::size_t p) { return pairs.first(p).length; };
    auto m = [&](std::size_t p) { return pairs.second(p).length; };
    std::vector<std::size_t> longPairs, shortPairs;
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        const bool tiled = fillsInTiles(n(p), m(p), control.tileRows, control.tileCols);
        (tiled ? longPairs : shortPairs).push_back(p);
    }
    // Largest first, so that the last batches to run are the short ones.
    std::sort(shortPairs.begin(), shortPairs.end(), [&](std::size_t a, std::size_t b) {
        if (n(a) != n(b)) return n(a) > n(b);
        if (m(a) != m(b)) return m(a) > m(b);
        return a < b;
    });
    // The largest pair of a batch whose pairs hold fewer cells than
    // stripedShare() pairs of its size goes alone to varlo's stripes
    // instead, and the batch is made again from the next pairs. Both give
    // the same bits.
    std::vector<std::size_t> stripedPairs;
    std::vector<Batch> batches;
    for (std::size_t at = 0; at < shortPairs.size();) {
        Batch b{};
        b.count = std::min(kLanes, shortPairs.size() - at);
        double cells = 0;
        for (std::size_t k = 0; k < b.count; ++k) {
            b.pair[k] = shortPairs[at + k];
            b.N = std::max(b.N, n(b.pair[k]));
            b.M = std::max(b.M, m(b.pair[k]));
            cells += static_cast<double>(n(b.pair[k])) * static_cast<double>(m(b.pair[k]));
        }
        const double box = static_cast<double>(b.N) * static_cast<double>(b.M);
        if (cells < stripedShare(box) * box) {
            stripedPairs.push_back(b.pair[0]);
            ++at;
            continue;
        }
        batches.push_back(b);
        at += b.count;
    }
    // Each worker may meet one of the largest batches at once; a pair on
    // the stripes checks its own storage as it starts.
    const unsigned threads = control.threads < 1 ? 1 : control.threads;
    std::vector<Need> needs(batches.size());
    for (std::size_t q = 0; q < batches.size(); ++q)
        needs[q] = Need{bytesOf(batches[q]), batches[q].N, batches[q].M};
    requireStorage("working storage", needs, threads, 0);

    auto alignStriped = [&](std::size_t p, const varlo::Control& c) {
        PathResult& r = results[p] = alignLong(md, pairs.first(p), pairs.second(p), c);
        countColumns(pairs.first(p).codes, pairs.second(p).codes, r.start1, r.start2, r.path, r);
    };
    varlo::Control tiled = control;
    tiled.threads = threads;
    for (const std::size_t p : longPairs) alignStriped(p, tiled);

    const FillLanes fill = varlo::simd::pick<FillLanes>(control.kernel, fillLanesAvx512,
                                                        fillLanesAvx2, fillLanesPortable);
    const bool silent = silentGaps(md);
    const std::size_t striped = stripedPairs.size();
    std::vector<Scratch> scratch(std::min<std::size_t>(threads, striped + batches.size()));
    runItems(striped + batches.size(), threads, control,
             [&](std::size_t item, unsigned worker, const std::atomic<bool>& stop) {
                 if (item >= striped) {
                     alignBatch(md, pairs, batches[item - striped], fill, fill == fillLanesAvx512,
                                silent, scratch[worker], stop, control.cellsDone, results);
                     return;
                 }
                 // On this worker's thread alone, stopped with the others.
                 varlo::Control one = control;
                 one.threads = 1;
                 one.interrupted = [](void* s) {
                     return static_cast<const std::atomic<bool>*>(s)->load(std::memory_order_relaxed);
                 };
                 one.context = const_cast<std::atomic<bool>*>(&stop);
                 alignStriped(stripedPairs[item], one);
             });
}

}  // namespace hmm
