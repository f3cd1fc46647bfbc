// The every-branch reading, sixteen bytes at a time with SSE2.
#include "machine_base.h"

#if DECLEX_X86
#if !defined(__SSE2__)
// This build runs only where CPUID found SSE2 (FastestPath).
#pragma GCC target("sse2")
#endif
#include "bulk_sse2.h"
#include "every_branch.h"

declex::OpenList declex::paths::EveryBranchOnSse2(const char* text, FoundSink& sink, Conditions& conditions,
                                                    Decider* decider) {
  return machine::Read<bulk::Sse2, machine::EveryBranch<bulk::Sse2>>(text, sink, conditions, decider);
}

#endif
