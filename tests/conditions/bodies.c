/* Braces that conditions open outside and inside bodies: a C++ linkage
   block, initializers, and a body whose branches each open a block. */
/* check-conditions: -DUSE_X */
#ifdef __cplusplus
extern "C" {
#endif

int api_one(int a) { return a; }

#ifdef __cplusplus
}
#endif

struct S { int a; };
#if defined(USE_X)
static const struct S table[] = {
  { 1 },
};
#else
static const struct S table[] = { { 2 } };
#endif

int api_two(void) { return table[0].a; }

#ifdef _WIN32
#  define CALL __stdcall
#else
#  define CALL
#endif
int CALL api_three(int x)
{
#if defined(_WIN32)
  if (x) {
    return 1;
#else
  if (!x) {
    return 2;
#endif
  }
  return 0;
}
