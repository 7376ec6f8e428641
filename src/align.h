// Viterbi alignment of two sequences under the three-state pair HMM
// (M pairs a base of each sequence, I a base of seq1 with a gap, D a base
// of seq2 with a gap). Plain C++: no R types cross this interface.
#ifndef VARLO_ALIGN_H
#define VARLO_ALIGN_H

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace varlo {

// A column-major table of log emission scores, read by base code.
struct Matrix {
    const double* data;
    std::size_t rows, cols;
};
struct Vector {
    const double* data;
    std::size_t size;
};

struct Alignment {
    double V;          // best log score, closed with log(tau)
    std::string path;  // 'M', 'I' and 'D' in alignment order
};

// Which fill runs: the fastest the machine supports, or the portable one
// that every machine runs (the two agree bit for bit).
enum class Kernel { Best, Portable };

// How a call runs; none of it changes a result.
struct Control {
    Kernel kernel = Kernel::Best;
    // Threads of a long pair's fill; 0 counts as 1.
    unsigned threads = 1;
    // Tiles of tileRows x tileCols cells for every pair, where both are set;
    // otherwise a size chosen by the pair's.
    std::size_t tileRows = 0, tileCols = 0;
    // Called on the calling thread only, at least every 0.1 s of a long
    // call; returning true stops the call with Interrupted.
    bool (*interrupted)(void* context) = nullptr;
    void* context = nullptr;
};

// Whether a pair of n x m cells is filled in tiles, the only fill that runs
// on several threads and asks control.interrupted.
bool fillsInTiles(std::size_t n, std::size_t m, const Control& control);

// Thrown when control.interrupted asked a call to stop, once every thread
// of it has ended and its storage is released.
struct Interrupted : std::exception {
    const char* what() const noexcept override { return "the alignment was interrupted"; }
};

// Throws std::invalid_argument for an empty sequence or for emission tables
// that do not cover every code that occurs, and std::length_error when the
// traceback does not fit in memory; nothing is filled before those checks.
Alignment calculatevarlo(std::string_view seq1, std::string_view seq2, double tau,
                         Matrix emissionM, Vector emissionI, Vector emissionD,
                         double deltaI, double deltaD, double epsilonI, double epsilonD,
                         const Control& control = Control());

}  // namespace varlo

#endif
