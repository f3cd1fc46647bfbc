// The dialog's reading, one character at a time: the model that the fuzz differential checks the bulk paths against.
#include "first_branch.h"

declex::OpenList declex::paths::FirstBranchOnModel(const char* text, FoundSink& sink, Decider* decider) {
  return machine::Read<bulk::Model, machine::FirstBranch>(text, sink, decider);
}
