#include <varlo/fill_avx2_impl.h>
