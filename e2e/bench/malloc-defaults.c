// Preloaded into the program by the repeated-reads bench, so that the same build runs once on
// the C library's own heap settings: the program's mallopt calls are ignored and reported on
// standard error (for the bench to see that they were). The C library reads its tunables
// before the program starts, and mallopt overrides them, so no environment variable can undo
// a setting the program makes itself. Other processes the driver starts (itself, the web
// processes) keep their calls.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

int mallopt(int param, int value) {
  if (strcmp(program_invocation_short_name, "velmora-desktop") == 0) {
    fprintf(stderr, "malloc-defaults: ignored mallopt(%d, %d)\n", param, value);
    return 1;
  }
  int (*next)(int, int) = (int (*)(int, int))dlsym(RTLD_NEXT, "mallopt");
  return next ? next(param, value) : 0;
}
