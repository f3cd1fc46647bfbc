/* A portable source in the shape of a large one: the same functions for
   several systems, feature switches, and bodies whose first line depends on
   a condition. Each configuration below is also compiled for Windows. */
/* check-conditions: -DUSE_LOCKS */
/* check-conditions: -DUSE_LOCKS -DLOCK_DEBUG=2 */
/* check-conditions: -DUSE_LOCKS -DLOCK_DEBUG=3 */
/* check-conditions: -DLEGACY_API -DNO_CACHE */
#include <stddef.h>

#ifndef LOCK_DEBUG
#define LOCK_DEBUG 0
#endif

#ifdef _WIN32
typedef void *Handle;
typedef unsigned long Dword;
typedef struct WinFile { Handle h; Dword flags; } File;
#else
typedef int Handle;
typedef struct UnixFile { Handle fd; int flags; } File;
#endif

/* The same functions for each system, and one that only one of them has. */
#if defined(_WIN32)
static Handle os_open(const char *name) { (void)name; return NULL; }
static int os_close(Handle h) { return h == NULL; }
Dword os_last_error(void) { return 0; }
#elif defined(__linux__)
static Handle os_open(const char *name) { (void)name; return 3; }
static int os_close(Handle h) { return h < 0; }
static int os_linux_only(void) { return 1; }
#else
static Handle os_open(const char *name) { (void)name; return -1; }
static int os_close(Handle h) { return h < 0; }
#endif

int file_open(File *f, const char *name) {
#ifdef _WIN32
  f->h = os_open(name);
#else
  f->fd = os_open(name);
#endif
  return 0;
}

/* Each branch opens the body: the braces balance only branch by branch. */
#ifdef USE_LOCKS
int file_lock(File *f, int timeout){
  if (timeout < 0) return -1;
#else
int file_lock(File *f){
#endif
  return f != NULL;
}

/* The header stands before the group, each branch has its own brace. */
size_t file_size(const File *f)
#if LOCK_DEBUG > 1
{
  return f != NULL ? 2 : 0;
}
#else
{
  return f != NULL ? 1 : 0;
}
#endif

#if 0
int old_api(int x) { return x; }
#else
int new_api(int x) { return x + 1; }
#endif

#if 0
static void dead(void) { }
#elif defined(LEGACY_API)
int legacy_entry(int a, int b) { return a + b; }
#else
int modern_entry(int a) { return a; }
#endif

#ifndef NO_CACHE
typedef struct Cache { int n; } Cache;
Cache *cache_new(void) { static Cache c; return &c; }
#  ifdef USE_LOCKS
int cache_lock(Cache *c) { return c->n; }
#    if LOCK_DEBUG
void cache_dump(const Cache *c) { (void)c; }
#    endif
#  endif
#endif

/* Only the else branch defines it. */
#ifdef NO_CACHE
#else
int cache_size(void) { return 1; }
#endif

/* An empty branch before the one that holds the function. */
#if LOCK_DEBUG == 1
#elif LOCK_DEBUG == 2
int lock_trace(int level) { return level; }
#elif LOCK_DEBUG > 2
int lock_trace(int level, const char *where) { (void)where; return level; }
#endif

#if defined(USE_LOCKS) /* a comment inside the condition */ && \
    LOCK_DEBUG
int lock_debug_level(void) { return LOCK_DEBUG; }
#endif

#define API(name) api_##name
int API(open)(void) { return os_close(os_open("x")); }
