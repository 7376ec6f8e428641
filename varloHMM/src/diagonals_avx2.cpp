// The fills of a diagonal compiled for AVX2 whatever the build's flags, and
// only ever called after diagonalsAvx2Available() has seen the instructions
// on the running machine.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "diagonals.h"

// Not on Windows, where GCC may spill 32-byte registers to a stack that is
// only 16-byte aligned.
#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#define VARLOHMM_VECTOR_LANES 1
#include "diagonals_impl.h"

namespace hmm {
namespace probs {
DiagonalFills diagonalsAvx2() { return makeFills(); }
}  // namespace probs
}  // namespace hmm

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace hmm {
namespace probs {
bool diagonalsAvx2Available() { return __builtin_cpu_supports("avx2"); }
}  // namespace probs
}  // namespace hmm

#else

namespace hmm {
namespace probs {
DiagonalFills diagonalsAvx2() { return diagonalsPortable(); }
bool diagonalsAvx2Available() { return false; }
}  // namespace probs
}  // namespace hmm

#endif
