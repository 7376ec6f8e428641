// The stripe fill on plain arrays of lanes: the variant every machine runs,
// and the one that instruction-set variants must agree with bit for bit.
#include <cstddef>
#include <cstdint>

#include "fill.h"
#include "ordered.h"
#include "stripes.h"

namespace varlo {
namespace {

struct PortableOps {
    struct V {
        double x[kLanes];
    };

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
    static V add(V a, V b) {
        for (std::size_t k = 0; k < kLanes; ++k) a.x[k] = addOrdered(a.x[k], b.x[k]);
        return a;
    }
    static V max(V a, V b) {
        for (std::size_t k = 0; k < kLanes; ++k) a.x[k] = a.x[k] > b.x[k] ? a.x[k] : b.x[k];
        return a;
    }
    // Masks: bit k for lane k.
    static unsigned greater(V a, V b) {
        unsigned bits = 0;
        for (std::size_t k = 0; k < kLanes; ++k) bits |= static_cast<unsigned>(a.x[k] > b.x[k]) << k;
        return bits;
    }
    static unsigned both(unsigned a, unsigned b) { return a & b; }
    static unsigned either(unsigned a, unsigned b) { return a | b; }
    static unsigned andNot(unsigned a, unsigned b) { return ~a & b; }
    // Planes 0 and 1 of a pointer word from x and y.
    static PointerWord pack(unsigned x, unsigned y) {
        PointerWord w = 0;
        for (unsigned k = 0; k < kLanes; ++k)
            w |= static_cast<PointerWord>((x >> k & 1u) << pointerBit(0, k) |
                                          (y >> k & 1u) << pointerBit(1, k));
        return w;
    }
    // Lane 0 from *above, lane k from lane k - 1 of v.
    static V shiftIn(const double* above, const V& v) {
        V r;
        r.x[0] = *above;
        for (std::size_t k = 1; k < kLanes; ++k) r.x[k] = v.x[k - 1];
        return r;
    }
    // Lane k: row[k][-t].
    static V loadLanes(const double* const* row, std::size_t t) {
        V r;
        for (std::size_t k = 0; k < kLanes; ++k) r.x[k] = *(row[k] - t);
        return r;
    }
    // Lane k from a where bit k of lanes is set, else from b.
    static V select(unsigned lanes, V a, V b) {
        for (std::size_t k = 0; k < kLanes; ++k)
            if (!(lanes >> k & 1)) a.x[k] = b.x[k];
        return a;
    }
    static double lane(const V& v, std::size_t k) { return v.x[k]; }
    // Lane kLanes - 1 at p (a variant may also fill the positions below).
    static void storeLast(double* p, const V& v) { *p = v.x[kLanes - 1]; }
};

}  // namespace

void fillPortable(const FillJob& job) { fillStripes<PortableOps>(job); }

}  // namespace varlo
