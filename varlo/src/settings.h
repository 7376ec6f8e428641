// How a call runs, from R's options and the environment: the threads, and
// the knobs that the tests turn (the kernel, the tile size). None of them
// changes a result, and each is refused, not ignored, when it is malformed.
#ifndef VARLO_SETTINGS_H
#define VARLO_SETTINGS_H

#include <varlo/control.h>

namespace varlo {

// The Control of a call, but for its interrupt poll. Calls into R, under
// guarded().
Control requestedControl();

}  // namespace varlo

#endif
