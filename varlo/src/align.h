// Viterbi alignment of two sequences under the three-state pair HMM
// (M pairs a base of each sequence, I a base of seq1 with a gap, D a base
// of seq2 with a gap). Plain C++: no R types cross this interface.
#ifndef VARLO_ALIGN_H
#define VARLO_ALIGN_H

#include <cstddef>
#include <string>
#include <string_view>

#include <varlo/control/control.h>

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

// What the caller allocates for a call besides the core's own storage,
// counted in the same check before any of it is made: tableBytes to make
// the tables' data, which make() does once the check passed (until then the
// tables' data may be null; their shapes must be right), and perColumn
// bytes for each column of the path, for the caller's own result.
struct CallerStorage {
    std::size_t tableBytes = 0;
    std::size_t perColumn = 0;
    void (*make)(void* context, Matrix& emissionM, Vector& emissionI, Vector& emissionD) = nullptr;
    void* context = nullptr;
};

// Throws std::invalid_argument for an empty sequence or for emission tables
// that do not cover every code that occurs, and std::length_error when the
// storage of the call, the caller's included, does not fit in memory;
// nothing is allocated before those checks.
Alignment calculatevarlo(std::string_view seq1, std::string_view seq2, double tau,
                         Matrix emissionM, Vector emissionI, Vector emissionD,
                         double deltaI, double deltaD, double epsilonI, double epsilonD,
                         const Control& control = Control(),
                         const CallerStorage& caller = CallerStorage());

}  // namespace varlo

#endif
