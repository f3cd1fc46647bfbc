// The dialog's reading, one byte at a time in the kernel.
#include "first_branch.h"

declex::OpenList declex::paths::FirstBranchOnPortable(const char* text, FoundSink& sink) {
  return machine::Read<bulk::Portable, machine::FirstBranch>(text, sink);
}
