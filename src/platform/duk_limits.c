/*
 * Gives Duktape's interrupt hook its time-out test, which compares the heap's limits with the
 * monotonic clock in nanoseconds.
 */
#include "platform/duk_limits.h"

#include <time.h>

int64_t tavlok_duk_monotonic_ns(void) {
    struct timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

int tavlok_duk_exec_timeout_check(void* udata) {
    const struct tavlok_duk_heap_limits* limits = (const struct tavlok_duk_heap_limits*)udata;
    /* No limits, or a deadline of 0, means no time-out. */
    if (limits == NULL || limits->deadline_ns == 0) return 0;
    return tavlok_duk_monotonic_ns() >= limits->deadline_ns;
}
