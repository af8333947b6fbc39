/* Counts, by interposing nanosleep and clock_nanosleep, the program's own
 * deliberate pauses in a run: those of exactly 1 ms (after each header) and
 * exactly 5 ms (before each move of the fetch's tiers). At exit the counts
 * go to the file named by MFD_PAUSE_COUNT_FILE as "pause1=N pause5=M".
 * Load with LD_PRELOAD; the pauses themselves still happen. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static atomic_long pause1;
static atomic_long pause5;

static void count(const struct timespec* req) {
    if (req == NULL || req->tv_sec != 0) return;
    if (req->tv_nsec == 1000000L) atomic_fetch_add(&pause1, 1);
    if (req->tv_nsec == 5000000L) atomic_fetch_add(&pause5, 1);
}

int nanosleep(const struct timespec* req, struct timespec* rem) {
    static int (*real)(const struct timespec*, struct timespec*);
    if (real == NULL)
        real = (int (*)(const struct timespec*, struct timespec*))dlsym(RTLD_NEXT, "nanosleep");
    count(req);
    return real(req, rem);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* req, struct timespec* rem) {
    static int (*real)(clockid_t, int, const struct timespec*, struct timespec*);
    if (real == NULL)
        real = (int (*)(clockid_t, int, const struct timespec*, struct timespec*))dlsym(
            RTLD_NEXT, "clock_nanosleep");
    if (flags == 0) count(req);
    return real(clock, flags, req, rem);
}

__attribute__((destructor)) static void report(void) {
    const char* path = getenv("MFD_PAUSE_COUNT_FILE");
    if (path == NULL) return;
    FILE* f = fopen(path, "w");
    if (f == NULL) return;
    fprintf(f, "pause1=%ld pause5=%ld\n", atomic_load(&pause1), atomic_load(&pause5));
    fclose(f);
}
