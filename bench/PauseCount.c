/* Counts, by interposing nanosleep and clock_nanosleep, the program's own
 * deliberate pauses in a run: those of 1 ms (after each header) and 5 ms
 * (before each move of the fetch's tiers), each asked for up to 100 us
 * shorter as the program trims off what the system adds (SleepTrim). At exit the counts
 * go to the file named by MFD_PAUSE_COUNT_FILE as "pause1=N pause5=M
 * slept1_ns=T", T the time the 1 ms pauses really took, all together.
 * Load with LD_PRELOAD; the pauses themselves still happen. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static atomic_long pause1;
static atomic_long pause5;
static atomic_llong slept1;

static long long now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* Counts the pause; for a 1 ms one, the time it started, else 0. */
static int asked_for(const struct timespec* req, long ns) {
    return req->tv_nsec <= ns && req->tv_nsec >= ns - 100000L;
}
static long long count(const struct timespec* req) {
    if (req == NULL || req->tv_sec != 0) return 0;
    if (asked_for(req, 5000000L)) atomic_fetch_add(&pause5, 1);
    if (!asked_for(req, 1000000L)) return 0;
    atomic_fetch_add(&pause1, 1);
    return now_ns();
}

static void done(long long started) {
    if (started != 0) atomic_fetch_add(&slept1, now_ns() - started);
}

int nanosleep(const struct timespec* req, struct timespec* rem) {
    static int (*real)(const struct timespec*, struct timespec*);
    if (real == NULL)
        real = (int (*)(const struct timespec*, struct timespec*))dlsym(RTLD_NEXT, "nanosleep");
    long long started = count(req);
    int result = real(req, rem);
    done(started);
    return result;
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* req, struct timespec* rem) {
    static int (*real)(clockid_t, int, const struct timespec*, struct timespec*);
    if (real == NULL)
        real = (int (*)(clockid_t, int, const struct timespec*, struct timespec*))dlsym(
            RTLD_NEXT, "clock_nanosleep");
    long long started = flags == 0 ? count(req) : 0;
    int result = real(clock, flags, req, rem);
    done(started);
    return result;
}

__attribute__((destructor)) static void report(void) {
    const char* path = getenv("MFD_PAUSE_COUNT_FILE");
    if (path == NULL) return;
    FILE* f = fopen(path, "w");
    if (f == NULL) return;
    fprintf(f, "pause1=%ld pause5=%ld slept1_ns=%lld\n", atomic_load(&pause1), atomic_load(&pause5),
            atomic_load(&slept1));
    fclose(f);
}
