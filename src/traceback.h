// Pointer storage of the inner cells and the walk back through it.
#ifndef VARLO_TRACEBACK_H
#define VARLO_TRACEBACK_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fill.h"
#include "sizes.h"

namespace varlo {

// State codes: the state a pointer names and the letter it gets in a path.
enum State : std::uint8_t { kM = 1, kI = 2, kD = 3 };

// The pointers of the inner cells (i, j), 1 <= i <= n and 1 <= j <= m,
// stored as the stripe fill writes them: for each stripe of kLanes rows, one
// PointerWord per step, and the slot of cell (r, c) in lane (r - 1) % kLanes
// of step c + kSkew * ((r - 1) % kLanes). That is 4 bits per cell, plus
// kRamp steps of slack per stripe. A slot holds TD of its own cell, and TM and TI
// of the cells that its W and X feed. Pointers that lead out of the inner
// cells (TM in row or column 1, TI in row 1) are not kept: a walk stops
// before it would follow one.
class PointerGrid {
public:
    // Throws std::length_error when the grid cannot be had, naming its size.
    PointerGrid(std::size_t n, std::size_t m);

    std::uint8_t* data() { return bytes_.get(); }

    // i >= 2 and j >= 2.
    State TM(std::size_t i, std::size_t j) const {
        if (!plane(i - 1, j - 1, 1)) return kD;
        return plane(i - 1, j - 1, 0) ? kM : kI;
    }
    // i >= 2.
    State TI(std::size_t i, std::size_t j) const { return plane(i - 1, j, 2) ? kM : kI; }
    State TD(std::size_t i, std::size_t j) const { return plane(i, j, 3) ? kM : kD; }

private:
    // Bit p of the slot of cell (r, c).
    bool plane(std::size_t r, std::size_t c, unsigned p) const {
        const std::size_t stripe = (r - 1) / kLanes, lane = (r - 1) % kLanes;
        PointerWord word;
        std::memcpy(&word, bytes_.get() + (stripe * steps_ + c + kSkew * lane - 1) * sizeof word,
                    sizeof word);
        return word >> pointerBit(p, static_cast<unsigned>(lane)) & 1;
    }

    std::size_t steps_;
    PageBuffer bytes_;
};

// Walks from the last cell (n, m), in the final state, back to the start
// cell (1, 1) and returns the path letters in alignment order.
std::string traceBack(State finalState, std::size_t n, std::size_t m,
                      const PointerGrid& pointers);

}  // namespace varlo

#endif
