// The dialog's reading, thirty-two bytes at a time with AVX2.
#include "machine_base.h"

#if DECLEX_X86
// This build runs only where the processor and the system have AVX2 (CanRun).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,popcnt,bmi,bmi2"))), apply_to = function)
#else
#pragma GCC target("avx2,popcnt,bmi,bmi2")
#endif
#include "bulk_avx2.h"
#include "first_branch.h"
#include "parts.h"

declex::OpenList declex::paths::FirstBranchOnAvx2(const char* text, FoundSink& sink, Decider* decider) {
  return machine::Read<bulk::Avx2, machine::FirstBranch>(text, sink, decider);
}

declex::OpenList declex::paths::FirstBranchInPartsOnAvx2(const char* text, FoundSink& sink,
                                                          const PartsReading& parts) {
  return machine::ReadInParts<bulk::Avx2>(text, sink, parts);
}
#if defined(__clang__)
#pragma clang attribute pop
#endif
#endif
