#include <varlo/kernel/fill_avx512_impl.h>
