#include <varlo/kernel/fill_portable_impl.h>
