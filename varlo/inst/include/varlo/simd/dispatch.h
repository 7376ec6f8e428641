// Which instruction-set variant of a kernel runs. Every kernel has the same
// three (AVX-512, AVX2, portable), which agree bit for bit, and each picks
// through pick(), so that the machine is tested in one place, against one
// feature set per variant. Include this outside every target region: it is
// compiled for the baseline.
#ifndef VARLO_SIMD_DISPATCH_H
#define VARLO_SIMD_DISPATCH_H

#include "../control/control.h"

namespace varlo {
namespace simd {

enum class Isa { Portable, Avx2, Avx512 };

// Whether the running machine has what a variant uses: AVX2, or AVX-512 F,
// BW and DQ with BMI2. False where the build compiles no variant.
bool hasAvx2();
bool hasAvx512();

// The fastest variant that the machine runs and the kernel asked for allows:
// Best takes any, Avx2 at most AVX2 (so that it is checked where a faster one
// exists), Portable the portable one.
Isa isaFor(Kernel kernel);

template <class F>
F pick(Kernel kernel, F avx512, F avx2, F portable) {
    switch (isaFor(kernel)) {
        case Isa::Avx512:
            return avx512;
        case Isa::Avx2:
            return avx2;
        case Isa::Portable:
            break;
    }
    return portable;
}

}  // namespace simd
}  // namespace varlo

#endif
