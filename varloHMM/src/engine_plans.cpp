#include "engine_plans.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <varlo/memory/storage.h>

#include "probs.h"
#include "probs_diagonals.h"
#include "probs_lanes.h"

namespace hmm {

namespace {

constexpr double kDouble = sizeof(double);

// The rows of a block of the backward, as probs_diagonals.cpp and
// probs_lanes.cpp choose them: all in one where the forward values fit in
// storeBytes, else about the square root of the diagonals (or rows).
std::size_t rootBlock(std::size_t count) {
    const std::size_t b = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(count))));
    return b < 2 ? 2 : b;
}

}  // namespace

double aloneBytes(std::size_t n, std::size_t m, Type type, bool backward, std::size_t storeBytes) {
    const bool local = type == Type::Local;
    const double N = static_cast<double>(n), M = static_cast<double>(m);
    const double width = N + 3, D = N + M;
    const double fs = local ? 5 : 3, ss = local ? 4 : 3;
    if (!backward) {
        // The codes of seq2, the arrays of the windows along seq2 (profile,
        // ey, ly, yCol) and along seq1 (codes, ex, lx, xAt, xRow), the
        // rolling diagonals of both passes and the exponents.
        const double stride = static_cast<double>(probs::windowColumns(n, m));
        const double rows = static_cast<double>(probs::windowRows(n, m));
        return (M + 2) + (kCodes + 3) * stride * kDouble + rows * (1 + 4 * kDouble) +
               (3 * fs + 12) * rows * kDouble + (D + 1) * sizeof(int);
    }
    // The codes, the profile of seq2 and the flanks of both.
    double bytes = (N + 2) + (M + 2) + (kCodes * (M + 2) + (N + 2) + (M + 2)) * kDouble;
    bytes += (3 * fs + 12) * width * kDouble + 2 * (D + 1) * sizeof(int) + 2 * (D + 3) * sizeof(long);
    const double cells = (N + 1) * (M + 1);
    if (cells * ss * kDouble <= static_cast<double>(storeBytes)) {
        bytes += cells * ss * kDouble + (D + 1) * sizeof(std::size_t);
    } else {
        const double block = static_cast<double>(rootBlock(n + m + 1));
        const double blocks = std::floor((D + block) / block);
        bytes += block * (std::min(N, M) + 1) * ss * kDouble + block * sizeof(std::size_t) +
                 (blocks - 1) * (2 * fs * width + 1) * kDouble;
    }
    // The rows the counts gather.
    return bytes + (2 * kCodes + 1) * (N + 1) * kDouble;
}

double laneBytes(std::size_t N, std::size_t M, bool backward) {
    const double L = probs::kProbLanes, R = static_cast<double>(N) + 2, C = static_cast<double>(M) + 2;
    std::size_t block = N + 1;
    if (backward) {
        block = rootBlock(N + 1);
        block += block % 2;
    }
    const double scratch = static_cast<double>(probs::laneScratchDoubles(N, M, block, backward));
    const double tables = 2 * R * L + 16 * C * L + 6 * C * L + 16;
    return (scratch + tables + 8) * kDouble + 2 * (static_cast<double>(N) + 1) * L * sizeof(int) +
           (2 * R * L + C * L) * sizeof(long long) + (R + C) * L +
           kCodes * C * L * sizeof(std::uint64_t) + 2 * sizeof(probs::LaneSums) +
           (backward ? 3 * (static_cast<double>(N) + 1) * L * kDouble : 0);
}

double gridBytes(std::size_t n, std::size_t m) {
    return 3 * (static_cast<double>(n) + 1) * (static_cast<double>(m) + 1) * kDouble;
}

double meaBytes(std::size_t n, std::size_t m) {
    const double rows = static_cast<double>(n) + 1, cols = static_cast<double>(m) + 1;
    // The pointers of every cell, the rows of the walk, and the path with
    // the posterior of each of its columns.
    return rows * cols + 6 * cols * kDouble + (rows + cols) * (1 + kDouble);
}

void requireStorage(const char* what, std::vector<Need> needs, unsigned workers,
                    double fixedBytes) {
    if (workers < 1) workers = 1;
    const std::size_t top = std::min<std::size_t>(workers, needs.size());
    std::partial_sort(needs.begin(), needs.begin() + static_cast<std::ptrdiff_t>(top), needs.end(),
                      [](const Need& a, const Need& b) { return a.bytes > b.bytes; });
    const Need largest = top > 0 ? needs[0] : Need{0, 0, 0};
    varlo::StoragePlan plan(what, largest.n, largest.m);
    // Past what size_t counts, the plan refuses the sum as more than the
    // machine can address.
    auto add = [&](double bytes) {
        const double most = 9e18;
        plan.add(static_cast<std::size_t>(bytes < most ? bytes : most), 1);
    };
    for (std::size_t k = 0; k < top; ++k) add(needs[k].bytes);
    add(fixedBytes);
    plan.require();
}

}  // namespace hmm
