// Pointer storage of a tile's cells and the walk back through the grid.
#ifndef VARLO_TRACEBACK_H
#define VARLO_TRACEBACK_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fill.h"

namespace varlo {

// State codes: the state a pointer names and the letter it gets in a path.
enum State : std::uint8_t { kM = 1, kI = 2, kD = 3 };

// The pointers of a tile of rows 1..n and columns 1..m, stored as the stripe
// fill writes them: for each stripe of kLanes rows, one PointerWord per step,
// and the slot of cell (r, c) in lane (r - 1) % kLanes of step
// c + kSkew * ((r - 1) % kLanes). That is 4 bits per cell, plus kRamp steps
// of slack per stripe. The slot of a cell holds its own TD, and TM and TI of
// the cells that its W and X feed, which may lie in the tiles below it and
// to its right. With begins, each word is followed by a byte of the cells'
// own Begin bits (see FillJob), 5 bits per cell.
class PointerSlots {
public:
    PointerSlots(const std::uint8_t* bytes, std::size_t m, bool begins = false)
        : bytes_(bytes), steps_(m + kRamp), stride_(sizeof(PointerWord) + begins) {}

    // The words that hold the pointers of a tile of n x m cells.
    static std::size_t words(std::size_t n, std::size_t m, bool begins = false) {
        const std::size_t steps = countOf(n, kLanes) * (m + kRamp);
        return begins ? steps + countOf(steps, sizeof(PointerWord)) : steps;
    }
    // TM(r + 1, c + 1), TI(r + 1, c) and TD(r, c) from the slot of (r, c).
    State TMBelow(std::size_t r, std::size_t c) const {
        if (!plane(r, c, 1)) return kD;
        return plane(r, c, 0) ? kM : kI;
    }
    State TIBelow(std::size_t r, std::size_t c) const { return plane(r, c, 2) ? kM : kI; }
    State TD(std::size_t r, std::size_t c) const { return plane(r, c, 3) ? kM : kD; }
    // Whether Begin holds M at (r, c).
    bool begins(std::size_t r, std::size_t c) const {
        const std::size_t lane = (r - 1) % kLanes;
        return bytes_[slot(r, c) + sizeof(PointerWord)] >> lane & 1;
    }

private:
    std::size_t slot(std::size_t r, std::size_t c) const {
        const std::size_t stripe = (r - 1) / kLanes, lane = (r - 1) % kLanes;
        return (stripe * steps_ + c + kSkew * lane - 1) * stride_;
    }
    bool plane(std::size_t r, std::size_t c, unsigned p) const {
        PointerWord word;
        std::memcpy(&word, bytes_ + slot(r, c), sizeof word);
        return word >> pointerBit(p, static_cast<unsigned>((r - 1) % kLanes)) & 1;
    }

    const std::uint8_t* bytes_;
    std::size_t steps_, stride_;
};

// Where a walk stopped: the cell and the state of the path's first letter,
// or, where begun is set, the cell where Begin holds M, before the first.
struct TraceEnd {
    std::size_t row, col;
    State state;
    bool begun;
};

// Walks from the last cell (n, m), in the final state, back to the start
// cell (1, 1) and returns the path letters in alignment order. slotsOf(r, c)
// returns the PointerSlots of the tile of cell (r, c) and the cell's row and
// column in it; the walk asks for the tiles in the order of the path, one
// after the other.
// end, if given, gets the cell and state where the walk stopped. With
// begins, a path also starts where Begin holds M.
template <class SlotsOf>
std::string traceBack(State finalState, std::size_t n, std::size_t m, SlotsOf&& slotsOf,
                      TraceEnd* end = nullptr, bool begins = false) {
    std::string path;
    path.reserve(n + m);
    std::size_t a = n, b = m;
    State s = finalState;
    // One letter for the cell the walk stands on, then a step by that state's
    // own pointer, which is kept with the cell the step goes to (TD with the
    // cell itself). It ends on the start cell, or earlier only where the step
    // would leave the inner cells, which a path entering from the score
    // floor on the border asks for, and every path on a caller's borders,
    // or, with begins, before the letter of a cell where Begin holds M.
    std::size_t r, c;
    bool begun = false;
    for (;;) {
        if (begins && s == kM && slotsOf(a, b, r, c).begins(r, c)) {
            begun = true;
            break;
        }
        path.push_back(s == kM ? 'M' : s == kI ? 'I' : 'D');
        if (a == 1 && b == 1) break;
        if (s == kM) {
            if (a < 2 || b < 2) break;
            --a;
            --b;
            s = slotsOf(a, b, r, c).TMBelow(r, c);
        } else if (s == kI) {
            if (a < 2) break;
            --a;
            s = slotsOf(a, b, r, c).TIBelow(r, c);
        } else {
            if (b < 2) break;
            s = slotsOf(a, b, r, c).TD(r, c);
            --b;
        }
    }
    if (end) *end = TraceEnd{a, b, s, begun};
    std::reverse(path.begin(), path.end());
    return path;
}

}  // namespace varlo

#endif
