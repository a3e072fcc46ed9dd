#pragma once

/*  Marks a pixel loop function to be compiled twice, for the baseline x86-64 (SSE2) and for
    AVX2, the copy chosen once when the program loads from what the processor has. The loops the
    compiler vectorises then work on eight floats or sixteen 16-bit lanes at a time; results are
    the same (no fused multiply-adds). Elsewhere it marks nothing, nor under ThreadSanitizer: the
    copy is chosen by a resolver that runs while the program is loaded, before the sanitizer's
    run-time has started, and its instrumented code crashes there. */
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__) && ! defined(__SANITIZE_THREAD__)
 #define HARMOLUX_WIDE_VECTORS __attribute__ ((target_clones ("avx2", "default")))
#else
 #define HARMOLUX_WIDE_VECTORS
#endif

#if defined(__GNUC__) && defined(__x86_64__)
/** Whether this processor runs AVX2, asked once as the program loads: for the hand-written AVX2
    pixel rows, chosen on every call (a function's static would have its guard checked each time,
    and its first call's detour made every caller save and restore registers). */
extern const bool processorHasAvx2;
#endif
