#include "traceback.h"

#include <algorithm>
#include <cstdint>

#include "sizes.h"

namespace varlo {

PointerGrid::PointerGrid(std::size_t n, std::size_t m)
    : steps_(m + kRamp),
      bytes_(allocatePages("traceback", n, m, n / kLanes + (n % kLanes != 0),
                           steps_ * sizeof(PointerWord))) {}

std::string traceBack(State finalState, std::size_t n, std::size_t m,
                      const PointerGrid& pointers) {
    std::string path;
    path.reserve(n + m);
    std::size_t a = n, b = m;
    State s = finalState;
    // One letter for the cell the walk stands on, then a step by that state's
    // own pointer. It ends on the start cell, or earlier only where the step
    // would leave the inner cells, which only a path entering from the score
    // floor on the border asks for.
    for (;;) {
        path.push_back(s == kM ? 'M' : s == kI ? 'I' : 'D');
        if (a == 1 && b == 1) break;
        if (s == kM) {
            if (a < 2 || b < 2) break;
            s = pointers.TM(a, b);
            --a;
            --b;
        } else if (s == kI) {
            if (a < 2) break;
            s = pointers.TI(a, b);
            --a;
        } else {
            if (b < 2) break;
            s = pointers.TD(a, b);
            --b;
        }
    }
    std::reverse(path.begin(), path.end());
    return path;
}

}  // namespace varlo
