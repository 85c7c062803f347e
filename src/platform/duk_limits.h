#pragma once

/* What every script heap carries as its user data, shared by the engine layer (C++) and the time-out hook
 * that Duktape calls from its interpreter (C). Kept in plain C so that both sides see one layout. */

#include <stddef.h>
#include <stdint.h>

#if defined(__cplusplus)
extern "C" {
#endif

struct tavlok_duk_heap_limits {
    /* CLOCK_MONOTONIC nanoseconds after which running script code fails with "execution timeout";
     * 0 while no evaluation is running. */
    int64_t deadline_ns;
    /* Bytes handed out to the heap, and the most it may hold. */
    size_t used_bytes;
    size_t cap_bytes;
};

int64_t tavlok_duk_monotonic_ns(void);

/* Non-zero once the deadline has passed. Duktape asks again at every later interrupt and must keep
 * getting "yes" until the evaluation has unwound, so this only ever compares with the clock. */
int tavlok_duk_exec_timeout_check(void* udata);

#if defined(__cplusplus)
}
#endif
