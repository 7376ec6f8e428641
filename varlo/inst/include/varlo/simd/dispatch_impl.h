// The dispatch's tests of the machine, compiled once in each package that
// builds varlo's kernels.
#ifndef VARLO_SIMD_DISPATCH_IMPL_H
#define VARLO_SIMD_DISPATCH_IMPL_H

#include "dispatch.h"
#include "target.h"

namespace varlo {
namespace simd {

#if VARLO_SIMD_X86
bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
bool hasAvx512() {
    static const bool has =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("bmi2");
    return has;
}
#else
bool hasAvx2() { return false; }
bool hasAvx512() { return false; }
#endif

Isa isaFor(Kernel kernel) {
    if (kernel == Kernel::Best && hasAvx512()) return Isa::Avx512;
    if (kernel != Kernel::Portable && hasAvx2()) return Isa::Avx2;
    return Isa::Portable;
}

}  // namespace simd
}  // namespace varlo

#endif
