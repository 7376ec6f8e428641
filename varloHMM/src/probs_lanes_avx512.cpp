// The lane fill of forward and backward compiled for AVX-512 whatever the
// build's flags, and only ever called after probLanesAvx512Available() has
// seen the instructions on the running machine. AVX-512 has fused
// multiply-adds, and GCC would fuse a product with its sum where it may:
// contraction is off here, so that every product is rounded before its sum,
// as in the portable fill.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "probs_lanes.h"

// Not on Windows, where GCC may spill 32-byte registers to a stack that is
// only 16-byte aligned.
#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#pragma clang fp contract(off)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#pragma GCC optimize("fp-contract=off")
#endif

#define VARLOHMM_LANES_AVX512 1
#include "probs_lanes_impl.h"

namespace hmm {
namespace probs {
void fillProbLanesAvx512(LaneProbJob& job) { fillProbLanes(job); }
}  // namespace probs
}  // namespace hmm

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace hmm {
namespace probs {
bool probLanesAvx512Available() { return __builtin_cpu_supports("avx512f"); }
}  // namespace probs
}  // namespace hmm

#else

namespace hmm {
namespace probs {
void fillProbLanesAvx512(LaneProbJob& job) { fillProbLanesPortable(job); }
bool probLanesAvx512Available() { return false; }
}  // namespace probs
}  // namespace hmm

#endif
