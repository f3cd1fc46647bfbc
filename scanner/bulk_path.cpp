#include "bulk_path.h"

#if DECLEX_X86 && !defined(__SSE2__)
#include <cpuid.h>
#endif

namespace declex {

const char* NameOf(BulkPath path) {
  switch (path) {
    case BulkPath::kModel:
      return "model";
    case BulkPath::kPortable:
      return "portable";
    case BulkPath::kSse2:
      return "sse2";
  }
  return "?";
}

bool CanRun(BulkPath path) {
  if (path != BulkPath::kSse2) return true;
#if DECLEX_X86 && defined(__SSE2__)
  return true;
#elif DECLEX_X86
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (edx & bit_SSE2) != 0;
#else
  return false;
#endif
}

BulkPath FastestPath() { return CanRun(BulkPath::kSse2) ? BulkPath::kSse2 : BulkPath::kPortable; }

}  // namespace declex
