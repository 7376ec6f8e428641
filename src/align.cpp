#include "align.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "encode.h"
#include "sizes.h"
#include "traceback.h"

namespace varlo {

namespace {

// The seven log transition scores of a call. Each probability out of a
// state is formed by subtracting from the left, as the model defines it.
struct Transitions {
    double MM, IM, DM, MI, II, MD, DD;
};

Transitions logTransitions(double tau, double deltaI, double deltaD, double epsilonI,
                           double epsilonD) {
    Transitions t;
    t.MM = std::log(1.0 - deltaI - deltaD - tau);
    t.IM = std::log(1.0 - epsilonI - tau);
    t.DM = std::log(1.0 - epsilonD - tau);
    t.MI = std::log(deltaI);
    t.II = std::log(epsilonI);
    t.MD = std::log(deltaD);
    t.DD = std::log(epsilonD);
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

void requireBases(std::string_view seq, const char* name) {
    if (seq.empty())
        throw std::invalid_argument(std::string(name) +
                                    " is empty: both sequences need at least one base");
}

}  // namespace

Alignment calculatevarlo(std::string_view seq1, std::string_view seq2, double tau,
                         Matrix emissionM, Vector emissionI, Vector emissionD,
                         double deltaI, double deltaD, double epsilonI, double epsilonD) {
    requireBases(seq1, "seq1");
    requireBases(seq2, "seq2");
    const std::size_t n = seq1.size(), m = seq2.size();

    auto codes = allocateFor<std::uint8_t>("code storage", n, m, 1, n + m);
    std::uint8_t* const code1 = codes.get();
    std::uint8_t* const code2 = codes.get() + n;
    const int largest1 = nucleotideToInt(seq1, code1);
    const int largest2 = nucleotideToInt(seq2, code2);
    requireCover("emissionM", emissionM.rows, "row", "seq1", largest1);
    requireCover("emissionM", emissionM.cols, "column", "seq2", largest2);
    requireCover("emissionI", emissionI.size, "element", "seq1", largest1);
    requireCover("emissionD", emissionD.size, "element", "seq2", largest2);

    PointerGrid pointers(n, m);
    // Two rolling rows (the previous and the current one), each holding the
    // VM, VI and VD scores of columns 0 to m.
    const std::size_t width = m + 1;
    auto scores = allocateFor<double>("score storage", n, m, 6, width);
    double* prevM = scores.get();
    double* prevI = prevM + width;
    double* prevD = prevI + width;
    double* curM = prevD + width;
    double* curI = curM + width;
    double* curD = curI + width;
    for (std::size_t j = 0; j < width; ++j) prevM[j] = prevI[j] = prevD[j] = kScoreFloor;

    const Transitions t = logTransitions(tau, deltaI, deltaD, epsilonI, epsilonD);
    const std::size_t stride = emissionM.rows;

    for (std::size_t i = 1; i <= n; ++i) {
        const std::uint8_t c1 = code1[i - 1];
        const double* const eM = emissionM.data + c1;  // eM[c2 * stride] = emissionM(c1, c2)
        const double eI = emissionI.data[c1];
        std::uint8_t* const out = pointers.row(i);
        std::uint8_t pending = 0;

        curM[0] = curI[0] = curD[0] = kScoreFloor;
        std::size_t j = 1;
        if (i == 1) {
            // The start cell: M with score 0, no emission and no transition.
            curM[1] = 0.0;
            curI[1] = curD[1] = kScoreFloor;
            pending = PointerGrid::pack(kM, false, false);
            j = 2;
        }
        // VM(i,j) = eM(c1,c2) + max(MM + VM(i-1,j-1), IM + VI(i-1,j-1), DM + VD(i-1,j-1))
        // VI(i,j) = eI(c1)    + max(MI + VM(i-1,j),   II + VI(i-1,j))
        // VD(i,j) = eD(c2)    + max(MD + VM(i,j-1),   DD + VD(i,j-1))
        // Every max is a chain of strict '>' tests, so a tie or a NaN goes to
        // the later candidate (M, then I, then D); the pointers reuse the very
        // same tests.
        for (; j <= m; ++j) {
            const std::uint8_t c2 = code2[j - 1];

            const double mFromM = t.MM + prevM[j - 1];
            const double mFromI = t.IM + prevI[j - 1];
            const double mFromD = t.DM + prevD[j - 1];
            const double first = mFromM > mFromI ? mFromM : mFromI;
            const double best = first > mFromD ? first : mFromD;
            curM[j] = eM[c2 * stride] + best;
            const State tm = pickState(mFromM, mFromI, mFromD);

            const double iFromM = t.MI + prevM[j];
            const double iFromI = t.II + prevI[j];
            const bool iTakesM = iFromM > iFromI;
            curI[j] = (iTakesM ? iFromM : iFromI) + eI;

            const double dFromM = t.MD + curM[j - 1];
            const double dFromD = t.DD + curD[j - 1];
            const bool dTakesM = dFromM > dFromD;
            curD[j] = (dTakesM ? dFromM : dFromD) + emissionD.data[c2];

            const std::uint8_t cell = PointerGrid::pack(tm, !iTakesM, !dTakesM);
            if (j & 1)
                pending = cell;
            else
                out[(j - 1) >> 1] = static_cast<std::uint8_t>(pending | (cell << 4));
        }
        if (m & 1) out[(m - 1) >> 1] = pending;
        std::swap(prevM, curM);
        std::swap(prevI, curI);
        std::swap(prevD, curD);
    }

    // Termination at (n, m): the best of the three scores, then the state
    // that holds it, both by strict tests so that ties go to the later state.
    const double x = prevM[m], y = prevI[m], z = prevD[m];
    double best;
    if (y > z)
        best = x > y ? x : y;
    else if (x > y)
        best = x > z ? x : z;
    else
        best = z;
    return Alignment{std::log(tau) + best, traceBack(pickState(x, y, z), n, m, pointers)};
}

}  // namespace varlo
