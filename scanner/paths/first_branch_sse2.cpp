// The dialog's reading, sixteen bytes at a time with SSE2.
#include "machine_base.h"

#if DECLEX_X86
#if !defined(__SSE2__)
// This build runs only where CPUID found SSE2 (FastestPath).
#pragma GCC target("sse2")
#endif
#include "bulk_sse2.h"
#include "first_branch.h"
#include "parts.h"

declex::OpenList declex::paths::FirstBranchOnSse2(const char* text, FoundSink& sink, Decider* decider) {
  return machine::Read<bulk::Sse2, machine::FirstBranch>(text, sink, decider);
}

declex::OpenList declex::paths::FirstBranchInPartsOnSse2(const char* text, FoundSink& sink,
                                                          const PartsReading& parts) {
  return machine::ReadInParts<bulk::Sse2>(text, sink, parts);
}
#endif
