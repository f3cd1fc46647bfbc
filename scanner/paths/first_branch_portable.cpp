// The dialog's reading, one byte at a time in the kernel.
#include "first_branch.h"
#include "parts.h"

declex::OpenList declex::paths::FirstBranchOnPortable(const char* text, FoundSink& sink, Decider* decider) {
  return machine::Read<bulk::Portable, machine::FirstBranch>(text, sink, decider);
}

declex::OpenList declex::paths::FirstBranchInPartsOnPortable(const char* text, FoundSink& sink,
                                                          const PartsReading& parts) {
  return machine::ReadInParts<bulk::Portable>(text, sink, parts);
}
