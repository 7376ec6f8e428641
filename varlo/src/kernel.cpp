// The tiled fill and the storage it plans, compiled for this package from
// the headers it ships for others to build on.
#include <varlo/simd/dispatch_impl.h>
#include <varlo/storage_impl.h>
#include <varlo/tiles_impl.h>
