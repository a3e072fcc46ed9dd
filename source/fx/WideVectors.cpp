/*
 * Sets the AVX2 flag during static initialisation; initialisers that run earlier read false.
 */
#include "fx/WideVectors.h"

#if defined(__GNUC__) && defined(__x86_64__)
const bool processorHasAvx2 = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
}();
#endif
