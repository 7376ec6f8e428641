// Pointer storage of the inner cells and the walk back through it.
#ifndef VARLO_TRACEBACK_H
#define VARLO_TRACEBACK_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace varlo {

// State codes: the state a pointer names and the letter it gets in a path.
enum State : std::uint8_t { kM = 1, kI = 2, kD = 3 };

// The three pointers of inner cell (i, j), 1 <= i <= n and 1 <= j <= m,
// packed into four bits: bits 0-1 hold TM (1, 2 or 3), bit 2 is set when
// TI is 2 (else 1), bit 3 when TD is 3 (else 1). Two cells share a byte and
// every row starts on a byte of its own.
class PointerGrid {
public:
    // Throws std::length_error when the grid cannot be had, naming its size.
    PointerGrid(std::size_t n, std::size_t m);

    static constexpr std::uint8_t pack(std::uint8_t tm, bool iFromI, bool dFromD) {
        return static_cast<std::uint8_t>(tm | (iFromI ? 4 : 0) | (dFromD ? 8 : 0));
    }

    // Bytes of row i: cell (i, j) is the low nibble of byte (j - 1) / 2 when
    // j is odd, the high nibble when j is even.
    std::uint8_t* row(std::size_t i) { return bytes_.get() + (i - 1) * stride_; }

    std::uint8_t cell(std::size_t i, std::size_t j) const {
        const std::uint8_t byte = bytes_[(i - 1) * stride_ + ((j - 1) >> 1)];
        return (j & 1) ? (byte & 0x0F) : (byte >> 4);
    }
    static State TM(std::uint8_t c) { return static_cast<State>(c & 3); }
    static State TI(std::uint8_t c) { return (c & 4) ? kI : kM; }
    static State TD(std::uint8_t c) { return (c & 8) ? kD : kM; }

private:
    std::size_t stride_;
    std::unique_ptr<std::uint8_t[]> bytes_;
};

// Walks from the last cell (n, m), in the final state, back to the start
// cell (1, 1) and returns the path letters in alignment order.
std::string traceBack(State finalState, std::size_t n, std::size_t m,
                      const PointerGrid& pointers);

}  // namespace varlo

#endif
