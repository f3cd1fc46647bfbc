// What the given names (decide.h) decide of the conditional directives that
// a reading meets, for both readings of groups. Without a Decider it is
// inactive and the readings read as they always have. Part of a path's
// build (state_machine.h).
#ifndef DECLEX_DECISIONS_H_
#define DECLEX_DECISIONS_H_

#include "decide.h"
#include "state_machine.h"

namespace declex::machine {
namespace {

class Decisions {
 public:
  explicit Decisions(Decider* decider) : decider_(decider) {}

  bool active() const { return decider_ != nullptr; }

  // The directive at `span`, an opening or a branch. The text's include
  // guard is never decided: the first opening directive, an "#ifndef" with
  // nothing but blanks and comments before it. Memory that fails ends the
  // reading, and decides nothing.
  template <typename Machine>
  Decision Decide(Machine& machine, DirectiveSpan span, bool opening) {
    if (!Normalise(machine, span)) return Decision::kUnknown;
    if (opening && !sawOpening_) {
      sawOpening_ = true;
      if (SplitDirectiveWords(text_.view()).word == "ifndef" &&
          HoldsOnlyBlanksAndComments(machine.text(), 0, span.start)) {
        return Decision::kUnknown;
      }
    }
    return decider_->Decide(text_.view());
  }

  // A directive that is no conditional: a #define or #undef of a given name
  // makes it unknown from here on.
  template <typename Machine>
  void Note(Machine& machine, DirectiveSpan span) {
    if (Normalise(machine, span)) decider_->Note(text_.view());
  }

 private:
  template <typename Machine>
  bool Normalise(Machine& machine, DirectiveSpan span) {
    NormaliseDirective(machine.text(), span.start, span.end, text_);
    if (text_.failed() || decider_->failed()) {
      machine.GiveUp();
      return false;
    }
    return true;
  }

  Decider* decider_;
  ByteBlock text_;
  bool sawOpening_ = false;
};

}  // namespace
}  // namespace declex::machine

#endif  // DECLEX_DECISIONS_H_
