#include <varlo/kernel/fill_avx2_impl.h>
