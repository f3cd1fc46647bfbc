// The every-branch reading, one character at a time: the model that the fuzz differential checks the bulk paths against.
#include "every_branch.h"

declex::OpenList declex::paths::EveryBranchOnModel(const char* text, FoundSink& sink, Conditions& conditions,
                                                    Decider* decider) {
  return machine::Read<bulk::Model, machine::EveryBranch<bulk::Model>>(text, sink, conditions, decider);
}
