// varlo's tiles and storage plan, compiled for this package from the headers
// varlo ships; each fill variant has a file of its own.
#include <varlo/simd/dispatch_impl.h>
#include <varlo/storage_impl.h>
#include <varlo/tiles_impl.h>
