// The lane fill of forward and backward compiled for AVX2 whatever the
// build's flags, and only ever called after probLanesAvx2Available() has
// seen the instructions on the running machine. AVX2 brings no fused
// multiply-add, so every product is rounded before its sum, as in the
// portable fill.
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
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#define VARLOHMM_VECTOR_LANES 1
#include "probs_lanes_impl.h"

namespace hmm {
namespace probs {
void fillProbLanesAvx2(LaneProbJob& job) { fillProbLanes(job); }
}  // namespace probs
}  // namespace hmm

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace hmm {
namespace probs {
bool probLanesAvx2Available() { return __builtin_cpu_supports("avx2"); }
}  // namespace probs
}  // namespace hmm

#else

namespace hmm {
namespace probs {
void fillProbLanesAvx2(LaneProbJob& job) { fillProbLanesPortable(job); }
bool probLanesAvx2Available() { return false; }
}  // namespace probs
}  // namespace hmm

#endif
