// varlo's fill, with the variants whose paths begin and end at every cell.
#define VARLO_FILL_ENDS 1
#include <varlo/kernel/fill_avx2_impl.h>
