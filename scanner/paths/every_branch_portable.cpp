// The every-branch reading, one byte at a time in the kernel.
#include "every_branch.h"
#include "every_parts.h"

declex::OpenList declex::paths::EveryBranchOnPortable(const char* text, FoundSink& sink, Conditions& conditions) {
  return machine::Read<bulk::Portable, machine::EveryBranch>(text, sink, conditions);
}

declex::OpenList declex::paths::EveryBranchInPartsOnPortable(const char* text, FoundSink& sink, Conditions& conditions,
                                                          const PartsReading& parts) {
  return machine::ReadEveryBranchInParts<bulk::Portable>(text, sink, conditions, parts);
}
