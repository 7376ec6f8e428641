// The lane fill on plain arrays: the variant every machine runs, and the one
// that instruction-set variants must agree with bit for bit.
#include <cstddef>

#include "lanes.h"

namespace hmm {
namespace {

struct PortableOps : ProfileLanes<PortableOps> {
    struct V {
        double x[kLanes];
    };
    // Masks: bit k for lane k.
    using Mask = unsigned;

    static V splat(double value) {
        V r;
        for (std::size_t k = 0; k < kLanes; ++k) r.x[k] = value;
        return r;
    }
    static V load(const double* p) {
        V r;
        for (std::size_t k = 0; k < kLanes; ++k) r.x[k] = p[k];
        return r;
    }
    static void store(double* p, const V& v) {
        for (std::size_t k = 0; k < kLanes; ++k) p[k] = v.x[k];
    }
    // No sum of a fill is NaN, so the order of the operands does not matter.
    static V add(V a, const V& b) {
        for (std::size_t k = 0; k < kLanes; ++k) a.x[k] += b.x[k];
        return a;
    }
    static V max(V a, const V& b) {
        for (std::size_t k = 0; k < kLanes; ++k) a.x[k] = a.x[k] > b.x[k] ? a.x[k] : b.x[k];
        return a;
    }
    static Mask greater(const V& a, const V& b) {
        Mask bits = 0;
        for (std::size_t k = 0; k < kLanes; ++k) bits |= static_cast<Mask>(a.x[k] > b.x[k]) << k;
        return bits;
    }
    static Mask atLeast(const V& a, const V& b) {
        Mask bits = 0;
        for (std::size_t k = 0; k < kLanes; ++k) bits |= static_cast<Mask>(a.x[k] >= b.x[k]) << k;
        return bits;
    }
    static V select(Mask lanes, V a, const V& b) {
        for (std::size_t k = 0; k < kLanes; ++k)
            if (!(lanes >> k & 1u)) a.x[k] = b.x[k];
        return a;
    }
    static unsigned bits(Mask m) { return m; }
    // Where lane k reads row[k][j].
    // Lane k: rows.row[k][j].
    static V loadLanes(const Rows& rows, std::size_t j) {
        V r;
        for (std::size_t k = 0; k < kLanes; ++k) r.x[k] = rows.row[k][j];
        return r;
    }
    static double lane(const V& v, std::size_t k) { return v.x[k]; }
};

}  // namespace

void fillLanesPortable(LaneJob& job) { fillLanesOf<PortableOps>(job); }

}  // namespace hmm
