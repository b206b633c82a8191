/* Preloaded into the slow-save test: every fsync and fdatasync takes 400 ms,
   like a slow disk, and counts when it begins and when it returns so that the
   test can tell what happened while a save was in progress. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <time.h>

static atomic_int begun;
static atomic_int ended;

int wendo_slow_fsync_begun(void) { return atomic_load(&begun); }
int wendo_slow_fsync_ended(void) { return atomic_load(&ended); }

static int slow(const char* name, int fd) {
    atomic_fetch_add(&begun, 1);
    struct timespec pause = {0, 400 * 1000 * 1000};
    while (nanosleep(&pause, &pause) != 0) {
    }
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, name);
    int rc = real ? real(fd) : -1;
    atomic_fetch_add(&ended, 1);
    return rc;
}

int fsync(int fd) { return slow("fsync", fd); }
int fdatasync(int fd) { return slow("fdatasync", fd); }
