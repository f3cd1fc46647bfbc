#include "bulk_path.h"

#if DECLEX_X86
#include <cpuid.h>
#endif

namespace declex {
namespace {

#if DECLEX_X86
// The state components that the system saves on a switch (XGETBV 0): AVX
// needs the SSE and the AVX registers both. The instruction by its bytes,
// so that no file needs the XSAVE target.
unsigned SavedStateComponents() {
  unsigned eax = 0, edx = 0;
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(eax), "=d"(edx) : "c"(0));
  return eax;
}

bool HasSse2() {
#if defined(__SSE2__)
  return true;
#else
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (edx & bit_SSE2) != 0;
#endif
}

// AVX2, and the POPCNT and BMI instructions that its build may use, with
// the system saving the AVX registers.
bool HasAvx2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const unsigned needed = bit_OSXSAVE | bit_AVX | bit_POPCNT;
  if ((ecx & needed) != needed || (SavedStateComponents() & 6u) != 6u) return false;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  const unsigned extended = bit_AVX2 | bit_BMI | bit_BMI2;
  return (ebx & extended) == extended;
}
#endif

}  // namespace

const char* NameOf(BulkPath path) {
  switch (path) {
    case BulkPath::kModel:
      return "model";
    case BulkPath::kPortable:
      return "portable";
    case BulkPath::kSse2:
      return "sse2";
    case BulkPath::kAvx2:
      return "avx2";
  }
  return "?";
}

bool CanRun(BulkPath path) {
  switch (path) {
    case BulkPath::kModel:
    case BulkPath::kPortable:
      return true;
#if DECLEX_X86
    case BulkPath::kSse2:
      return HasSse2();
    case BulkPath::kAvx2:
      return HasAvx2();
#endif
    default:
      return false;
  }
}

BulkPath FastestPath() {
  // Asked once: the answer cannot change while the process runs. The scan
  // runs on one thread at a time, in the add-in on the host's only one.
  static int fastest = -1;
  if (fastest < 0) {
    fastest = static_cast<int>(CanRun(BulkPath::kAvx2)   ? BulkPath::kAvx2
                               : CanRun(BulkPath::kSse2) ? BulkPath::kSse2
                                                         : BulkPath::kPortable);
  }
  return static_cast<BulkPath>(fastest);
}

}  // namespace declex
