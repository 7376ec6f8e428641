// The fill of the score recursion, shared by every instruction-set variant.
//
// Rows are filled in stripes of kLanes rows. Inside a stripe, step t works
// on cell (i0 + k, t - kSkew * k) of every lane k at once. A lane depends
// on its own previous step (the D state, along the row) and on the lane
// above it kSkew and kSkew + 1 steps back (I and M), so the lanes run side
// by side, no chain of dependent operations passes through more than one
// state per step, and every cell gets exactly the operations, in the order,
// of a plain row-by-row fill.
#ifndef VARLO_FILL_H
#define VARLO_FILL_H

#include <cstddef>
#include <cstdint>

namespace varlo {

// Parts of `part` that cover `total`.
constexpr std::size_t countOf(std::size_t total, std::size_t part) {
    return total / part + (total % part != 0);
}

// Each step is bound by the latency of the recursion from one step to the
// next (through the lane shift and the D chain), not by the work of its
// lanes, so eight lanes a step fill about twice the cells of four.
constexpr std::size_t kLanes = 8;
constexpr std::size_t kSkew = 2;
// Steps of a stripe beyond the m that its first lane takes.
constexpr std::size_t kRamp = kSkew * (kLanes - 1);

// One step's pointers: four planes of one bit per lane. For the lane's cell
// (r, c), planes 0 and 1 hold p and q of TM(r+1, c+1), which is M where both
// are set, I where only q is and D where q is not; plane 2 is set where
// TI(r+1, c) is M and plane 3 where TD(r, c) is M. The bits are laid out as
// the lane types' interleave() packs two masks.
using PointerWord = std::uint32_t;
static_assert(sizeof(PointerWord) * 8 == 4 * kLanes, "a word holds the four planes of a step");
constexpr unsigned pointerBit(unsigned plane, unsigned lane) {
    return 16 * (lane / 4) + 8 * (plane / 2) + 2 * (lane % 4) + plane % 2;
}

// Score floor: the border and the gap states of the start cell hold it in
// place of minus infinity, so entering from the border costs 10000.
constexpr double kScoreFloor = -10000.0;

// W and X (see stripes.h) of a row of cells, and VM, VI and VD of a column:
// the borders that tiles and blocks hand on. from(p, size) lays them out
// one after the other from p, size values each.
struct Row {
    double *W, *X;
    static Row from(double* p, std::size_t size) { return {p, p + size}; }
    Row operator+(std::size_t k) const { return {W + k, X + k}; }
};
struct Column {
    double *M, *I, *D;
    static Column from(double* p, std::size_t size) { return {p, p + size, p + 2 * size}; }
    Column operator+(std::size_t k) const { return {M + k, I + k, D + k}; }
};

// A cell where a path may end: its score, row, column and state (0 M, 1
// I, 2 D). Of two ends of the same score the one of the later row, then
// column, then state is kept, and row 0 stands for none inside a tile.
struct CellEnd {
    double score;
    std::size_t row, col;
    int state;
};

// The seven log transition scores of a call.
struct Transitions {
    double MM, IM, DM, MI, II, MD, DD;
};

// One tile of rows 1..n and columns 1..m, with its borders: the scores of
// column 0 (left, in) and of column m (right, out) of every row, and W and X
// of row 0 (top, in) and of row n (bottom, out, in the same storage).
struct FillJob {
    std::size_t n, m;
    // Codes of the tile's rows, then at least kLanes - 1 more codes (the
    // rows below, or zeros after the last row), so that the rows of a short
    // last stripe read a code every table has.
    const std::uint8_t* code1;
    // Column profiles, one row of `columns` positions for each code c1 up
    // to the largest in seq1: position profileBase - j of row c1 holds
    // emissionM(c1, code2(j)), for every column j that a lane can stand on;
    // outside the sequence, code 0 stands in. A lane's read moves down one
    // position a step.
    const double* profile;
    std::size_t columns, profileBase;
    // emissionD(code2(j)) of every lane, step by step: kLanes values for
    // step t at (t - 1) * kLanes.
    const double* stepD;
    const double* emissionI;
    Transitions t;
    // W and X of the row above the stripe, columns 0 to rowLast >= m +
    // kRamp + kSkew + 3, with column c at position rowLast - c; the fill
    // leaves in them the last row of every stripe. Only columns 0 to m are
    // the tile's: the others are scratch.
    Row row;
    std::size_t rowLast;
    // Column 0 (read) and column m (written), row r at r - 1, with room for
    // n rounded up to a whole number of stripes.
    Column left, right;
    // Set when column m of every row is wanted; otherwise only that of the
    // last stripe's rows is written.
    bool keepRight;
    // Set when cell (1, 1) of the tile is the start cell.
    bool startCell;
    // Set when no score of the call can be NaN.
    bool noNaN;
    // One PointerWord per step, m + kRamp steps per stripe; null for a fill
    // that keeps no pointers.
    std::uint8_t* pointers;
    // Where beginRow is set, paths may begin and end at every cell (and no
    // score of the call is NaN; the fill must be built for it, see
    // stripes.h). Begin folds into M, VM* = VM > B ? VM : B
    // with B = beginRow[r - 1] + stepB, a tie starting the path there; each
    // pointer word is followed by a byte of one bit a lane, set where Begin
    // holds M. The ends of a cell are (V + end) + (endRow[r - 1] + stepE)
    // for its VM*, VI and VD: where ends is set (and pointers is not), it
    // gets the tile's best end, otherwise bestScore gets their best score.
    // stepB and stepE hold a value for each lane and step, as stepD does.
    const double *beginRow, *endRow, *stepB, *stepE;
    double end;
    CellEnd* ends;
    double* bestScore;
};

// The column profiles and the D emissions of every step that a FillJob
// reads, for a seq2 of m codes and a seq1 whose codes run up to largest1:
// their sizes, and their fill from the emission tables, eM(c1, c2) and
// eD(c2). Lanes stand on columns 1 - kRamp to m + kRamp.
struct Profiles {
    std::size_t steps, profileBase, columns, profiles;
    Profiles(std::size_t m, int largest1)
        : steps(m + kRamp), profileBase(m + kRamp), columns(m + 2 * kRamp),
          profiles(static_cast<std::size_t>(largest1) + 1) {}
    std::size_t profileDoubles() const { return profiles * columns; }
    std::size_t stepDoubles() const { return steps * kLanes; }
    template <class EmissionM, class EmissionD>
    void fill(const std::uint8_t* code2, std::size_t m, EmissionM eM, EmissionD eD, double* profile,
              double* stepD) const {
        // The code of column j, which may lie outside 1..m (and then below
        // zero, where the unsigned value wraps round).
        auto codeAt = [&](std::size_t j) -> std::uint8_t {
            return j >= 1 && j <= m ? code2[j - 1] : 0;
        };
        for (std::size_t x = 0; x < columns; ++x) {
            const std::uint8_t c2 = codeAt(profileBase - x);
            for (std::size_t c1 = 0; c1 < profiles; ++c1) profile[c1 * columns + x] = eM(c1, c2);
        }
        for (std::size_t step = 1; step <= steps; ++step)
            for (std::size_t k = 0; k < kLanes; ++k)
                stepD[(step - 1) * kLanes + k] = eD(codeAt(step - kSkew * k));
    }
};

// The fill of each instruction set (see simd/dispatch.h); on a build that
// compiles no variant, the AVX ones run the portable fill.
void fillPortable(const FillJob& job);
void fillAvx2(const FillJob& job);
void fillAvx512(const FillJob& job);

}  // namespace varlo

#endif
