#include <varlo/fill_avx512_impl.h>
