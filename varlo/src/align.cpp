#include "align.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include <varlo/kernel/fill.h>
#include <varlo/simd/ordered.h>
#include <varlo/memory/storage.h>
#include <varlo/kernel/tiles.h>
#include <varlo/kernel/traceback.h>

namespace varlo {

namespace {

// Base codes of the model: A, C, G, T are 0 to 3; every other byte is 4.
// Exact, case-sensitive: lower-case bases, N, gaps and the bytes of
// multi-byte characters all fall to code 4.
constexpr int kCodeCount = 5;

constexpr std::array<std::uint8_t, 256> makeCodeTable() {
    std::array<std::uint8_t, 256> table{};
    for (auto& code : table) code = 4;
    table['A'] = 0;
    table['C'] = 1;
    table['G'] = 2;
    table['T'] = 3;
    return table;
}

constexpr std::array<std::uint8_t, 256> kCodeTable = makeCodeTable();

std::uint8_t codeOf(char c) { return kCodeTable[static_cast<unsigned char>(c)]; }

// The largest code of a sequence that is not empty.
int largestCode(std::string_view seq) {
    std::uint8_t largest = 0;
    for (const char c : seq) largest = codeOf(c) > largest ? codeOf(c) : largest;
    return largest;
}

// The log of a probability as R takes it: a NaN (NA included) passes as it
// is, and anything below zero gives R's NaN, where the C library's log would
// give the processor's own, whose sign differs from one machine to another.
double logOf(double p) {
    if (p > 0) return std::log(p);
    if (p == 0) return -std::numeric_limits<double>::infinity();
    if (p != p) return p;
    return std::numeric_limits<double>::quiet_NaN();
}

// Each probability out of a state is formed by subtracting from the left,
// as the model defines it.
Transitions logTransitions(double tau, double deltaI, double deltaD, double epsilonI,
                           double epsilonD) {
    Transitions t;
    t.MM = logOf(1.0 - deltaI - deltaD - tau);
    t.IM = logOf(1.0 - epsilonI - tau);
    t.DM = logOf(1.0 - epsilonD - tau);
    t.MI = logOf(deltaI);
    t.II = logOf(epsilonI);
    t.MD = logOf(deltaD);
    t.DD = logOf(epsilonD);
    return t;
}

// The state among three candidates scores (M, I, D) by strict tests: with no
// NaN among them it names the largest, and the later state on a tie.
State pickState(double m, double i, double d) {
    if (m > i) return m > d ? kM : kD;
    if (m > d) return kI;
    return i > d ? kI : kD;
}

const char* codeName(int code) {
    static const char* const names[kCodeCount] = {"A", "C", "G", "T",
                                                  "a byte other than A, C, G, T"};
    return names[code];
}

// The fill reads every table by offset, so a table that misses a code that
// occurs is refused here, before anything is read.
void requireCover(const char* table, std::size_t have, const char* unit, const char* seq,
                  int largestCode) {
    const std::size_t needed = static_cast<std::size_t>(largestCode) + 1;
    if (have >= needed) return;
    throw std::invalid_argument(std::string(table) + " has " + std::to_string(have) + " " + unit +
                                (have == 1 ? "" : "s") + ", but " + seq + " holds " +
                                codeName(largestCode) + " and needs " + std::to_string(needed));
}

// Scores that are all at most 0 (-Inf included) add up to at most 0 and
// never to NaN, which takes adding +Inf to -Inf.
bool cannotBeNaN(const Transitions& t, const double* tableM, const double* tableI,
                 const double* tableD) {
    const double scores[] = {t.MM, t.IM, t.DM, t.MI, t.II, t.MD, t.DD};
    bool all = true;
    for (double x : scores) all = all && x <= 0.0;
    for (int k = 0; k < kCodeCount * kCodeCount; ++k) all = all && tableM[k] <= 0.0;
    for (int k = 0; k < kCodeCount; ++k) all = all && tableI[k] <= 0.0 && tableD[k] <= 0.0;
    return all;
}

void requireBases(std::string_view seq, const char* name) {
    if (seq.empty())
        throw std::invalid_argument(std::string(name) +
                                    " is empty: both sequences need at least one base");
}

}  // namespace

Alignment calculatevarlo(std::string_view seq1, std::string_view seq2, double tau,
                         Matrix emissionM, Vector emissionI, Vector emissionD,
                         double deltaI, double deltaD, double epsilonI, double epsilonD,
                         const Control& control, const CallerStorage& caller) {
    requireBases(seq1, "seq1");
    requireBases(seq2, "seq2");
    const std::size_t n = seq1.size(), m = seq2.size();
    const int largest1 = largestCode(seq1);
    const int largest2 = largestCode(seq2);
    requireCover("emissionM", emissionM.rows, "row", "seq1", largest1);
    requireCover("emissionM", emissionM.cols, "column", "seq2", largest2);
    requireCover("emissionI", emissionI.size, "element", "seq1", largest1);
    requireCover("emissionD", emissionD.size, "element", "seq2", largest2);

    // Everything the call allocates, from the caller's copies of the tables
    // to the caller's result, counted in one plan and checked before any of
    // it is made: the core's own storage is one workspace. seq1's codes run
    // on into zeros, read by the short last stripe. The path has at most
    // n + m columns.
    StoragePlan plan("working storage", n, m);
    plan.add(caller.tableBytes, 1);
    plan.add(n + m, 1 + caller.perColumn);
    Workspace workspace(plan);
    const std::size_t codePart = workspace.reserve<std::uint8_t>(n + kLanes + m);
    const Profiles profiles(m, largest1);
    const std::size_t profilePart = workspace.reserve<double>(profiles.profileDoubles());
    const std::size_t stepPart = workspace.reserve<double>(profiles.stepDoubles());

    // Row 0 and column 0 hold the floor in all three states, so the W and X
    // they hand on are the same everywhere.
    const Transitions t = logTransitions(tau, deltaI, deltaD, epsilonI, epsilonD);
    const double wM = t.MM + kScoreFloor, wI = t.IM + kScoreFloor, wD = t.DM + kScoreFloor;
    const double xM = t.MI + kScoreFloor, xI = t.II + kScoreFloor;
    const double firstW = wM > wI ? wM : wI;
    const double borderW = firstW > wD ? firstW : wD, borderX = xM > xI ? xM : xI;
    FillJob base{};
    Tiles tiles(base, n, m, control, borderW, borderX);
    tiles.reserve(workspace);
    plan.require();

    if (caller.make) caller.make(caller.context, emissionM, emissionI, emissionD);
    workspace.allocate();
    tiles.attach(workspace);
    std::uint8_t* const code1 = workspace.part<std::uint8_t>(codePart);
    std::uint8_t* const code2 = code1 + n + kLanes;
    for (std::size_t k = 0; k < kLanes; ++k) code1[n + k] = 0;
    for (std::size_t k = 0; k < n; ++k) code1[k] = codeOf(seq1[k]);
    for (std::size_t k = 0; k < m; ++k) code2[k] = codeOf(seq2[k]);

    // The fill reads private copies of the tables, so that an offset into
    // them is small whatever the caller's table shape.
    double tableM[kCodeCount * kCodeCount] = {}, tableI[kCodeCount] = {}, tableD[kCodeCount] = {};
    for (int c2 = 0; c2 <= largest2; ++c2)
        for (int c1 = 0; c1 <= largest1; ++c1)
            tableM[c1 + kCodeCount * c2] =
                emissionM.data[static_cast<std::size_t>(c1) + emissionM.rows * c2];
    for (int c1 = 0; c1 <= largest1; ++c1) tableI[c1] = emissionI.data[c1];
    for (int c2 = 0; c2 <= largest2; ++c2) tableD[c2] = emissionD.data[c2];

    base.code1 = code1;
    base.columns = profiles.columns;
    base.profileBase = profiles.profileBase;
    base.emissionI = tableI;
    base.t = t;
    base.noNaN = cannotBeNaN(t, tableM, tableI, tableD);

    double* const profile = workspace.part<double>(profilePart);
    double* const stepD = workspace.part<double>(stepPart);
    profiles.fill(
        code2, m, [&](std::size_t c1, std::uint8_t c2) { return tableM[c1 + kCodeCount * c2]; },
        [&](std::uint8_t c2) { return tableD[c2]; }, profile, stepD);
    base.profile = profile;
    base.stepD = stepD;

    double last[3];
    tiles.forward(control, last);

    // Termination at (n, m): the best of the three scores, then the state
    // that holds it, both by strict tests so that ties go to the later state.
    const double x = last[0], y = last[1], z = last[2];
    double best;
    if (y > z)
        best = x > y ? x : y;
    else if (x > y)
        best = x > z ? x : z;
    else
        best = z;
    return Alignment{addOrdered(logOf(tau), best), tiles.trace(pickState(x, y, z), control)};
}

}  // namespace varlo
