// The every-branch reading, thirty-two bytes at a time with AVX2.
#include "machine_base.h"

#if DECLEX_X86
// This build runs only where the processor and the system have AVX2 (CanRun).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,popcnt,bmi,bmi2"))), apply_to = function)
#else
#pragma GCC target("avx2,popcnt,bmi,bmi2")
#endif
#include "bulk_avx2.h"
#include "every_branch.h"

declex::OpenList declex::paths::EveryBranchOnAvx2(const char* text, FoundSink& sink, Conditions& conditions,
                                                    Decider* decider) {
  return machine::Read<bulk::Avx2, machine::EveryBranch<bulk::Avx2>>(text, sink, conditions, decider);
}

#if defined(__clang__)
#pragma clang attribute pop
#endif
#endif
