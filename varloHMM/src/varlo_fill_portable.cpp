#include <varlo/fill_portable_impl.h>
