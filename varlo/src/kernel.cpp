// The dispatch's tests of the machine, compiled for this package from the
// header it ships for others to build on.
#include <varlo/simd/dispatch_impl.h>
