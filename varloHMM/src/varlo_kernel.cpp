// varlo's dispatch of the fill variants, compiled for this package from the
// header varlo ships; each fill variant has a file of its own.
#include <varlo/simd/dispatch_impl.h>
