// The every-branch reading, one byte at a time in the kernel.
#include "every_branch.h"

declex::OpenList declex::paths::EveryBranchOnPortable(const char* text, FoundSink& sink, Conditions& conditions,
                                                    Decider* decider) {
  return machine::Read<bulk::Portable, machine::EveryBranch<bulk::Portable>>(text, sink, conditions, decider);
}

