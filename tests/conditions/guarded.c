/* A source with an include guard of its own, as some sources that are also
   included have. */
#ifndef GUARDED_C
#define GUARDED_C

#ifdef _WIN32
int guarded_windows(void) { return 1; }
#else
int guarded_posix(void) { return 2; }
#endif

int guarded_common(void) { return 0; }

#endif
