/* Preloaded into the player to play a disk that stalls: every open of a
 * path holding "/stalling/" waits STALLING_OPEN_MS milliseconds first, as a
 * sleeping NAS or USB disk makes it wait. Other paths open at once. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Sleeps only when the variable is set and the path contains "/stalling/"; a null path or an unset
   variable returns at once, so other opens are not slowed. */
static void Stall(const char *path) {
  const char *ms = getenv("STALLING_OPEN_MS");
  if (!path || !ms || !strstr(path, "/stalling/"))
    return;
  long wait = atol(ms);
  /* Splits the milliseconds into seconds and nanoseconds: 2500 gives 2 s and 500000000 ns. */
  struct timespec t = {wait / 1000, (wait % 1000) * 1000000L};
  /* When a signal interrupts the sleep, nanosleep stores the time still left in t, so the loop
     resumes with the remainder and the whole wait elapses. */
  while (nanosleep(&t, &t) != 0) {
  }
}

/* The mode is read only when O_CREAT or O_TMPFILE is set, since only then does the caller pass
   one; otherwise 0 goes on to the real call, which ignores it there. The stall runs before the
   real open and blocks the calling thread. */
#define PASS_ON(name, ...)                                                                                            \
  mode_t mode = 0;                                                                                                   \
  if (flags & (O_CREAT | O_TMPFILE)) {                                                                               \
    va_list rest;                                                                                                    \
    va_start(rest, flags);                                                                                           \
    mode = va_arg(rest, mode_t);                                                                                     \
    va_end(rest);                                                                                                    \
  }                                                                                                                  \
  Stall(path);                                                                                                       \
  return next(__VA_ARGS__, mode);

int open(const char *path, int flags, ...) {
  static int (*next)(const char *, int, ...);
  /* Resolved on first use: RTLD_NEXT finds the next definition of open after this preloaded
     library, normally the C library's. */
  if (!next)
    next = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open");
  PASS_ON(open, path, flags)
}

int open64(const char *path, int flags, ...) {
  static int (*next)(const char *, int, ...);
  if (!next)
    next = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open64");
  PASS_ON(open64, path, flags)
}

int openat(int dir, const char *path, int flags, ...) {
  static int (*next)(int, const char *, int, ...);
  if (!next)
    next = (int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, "openat");
  /* The match runs on the path string as given, so a path relative to dir stalls only if that
     string itself holds "/stalling/". */
  PASS_ON(openat, dir, path, flags)
}

int openat64(int dir, const char *path, int flags, ...) {
  static int (*next)(int, const char *, int, ...);
  if (!next)
    next = (int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, "openat64");
  PASS_ON(openat64, dir, path, flags)
}
