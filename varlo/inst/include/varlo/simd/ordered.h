// Addition with a fixed NaN: where an operand is NaN, the sum is the first
// NaN operand, quietened, as x86 hardware gives it for a + b. A compiler
// treats + as commutative and may swap the operands, which changes which
// payload comes out (R's NA against a plain NaN), so code that must match
// the recursion bit for bit adds through this.
#ifndef VARLO_ORDERED_H
#define VARLO_ORDERED_H

#include <cstdint>
#include <cstring>

namespace varlo {
namespace {

inline double quietened(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits |= std::uint64_t{1} << 51;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

inline double addOrdered(double a, double b) {
    if (a != a) return quietened(a);
    if (b != b) return quietened(b);
    return a + b;
}

}  // namespace
}  // namespace varlo

#endif
