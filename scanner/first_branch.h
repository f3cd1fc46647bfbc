// The dialog's reading of conditional groups: only the first live branch of
// each group is read, so that the braces of alternative branches cannot
// unbalance the rest of the file. "#if 0" skips its own branch, and its next
// branch, if any, is the live one. With given names (decisions.h) a branch
// that they decide false is skipped as "#if 0"'s is, and the first branch
// not decided false is the live one. Part of a path's build (state_machine.h).
#ifndef DECLEX_FIRST_BRANCH_H_
#define DECLEX_FIRST_BRANCH_H_

#include "decisions.h"
#include "state_machine.h"

namespace declex::machine {
namespace {

class FirstBranch {
 public:
  explicit FirstBranch(Decider* decider = nullptr) : decisions_(decider) {}

  // One header text, the first live branches'.
  static constexpr bool kLogsDecl = false;
  template <typename Machine>
  bool ReportAlternatives(Machine& /*machine*/) {
    return false;
  }
  void Log(DeclEvent /*event*/, unsigned char /*byte*/, std::size_t /*length*/) {}
  bool LogsRuns() const { return false; }
  void DroppedUnlogged(std::size_t /*length*/) {}
  void LogRange(const unsigned char* /*text*/, std::size_t /*from*/, std::size_t /*to*/, const DeclBuffer& /*before*/,
                bool /*dropped*/, std::size_t /*length*/) {}

  template <typename Machine>
  bool OnDirective(Machine& machine, Directive directive) {
    if (decisions_.active()) return OnDirectiveDecided(machine, directive);
    switch (directive) {
      case Directive::kOpen:
        ++liveGroups_;
        break;
      case Directive::kOpenFalse:
        if (machine.SkipInactiveText(true) == Directive::kBranch) ++liveGroups_;
        break;
      case Directive::kBranch:
        if (liveGroups_ > 0) {
          machine.SkipInactiveText(false);
          --liveGroups_;
          lowest_ = std::min(lowest_, liveGroups_);
        }
        break;
      case Directive::kClose:
        if (liveGroups_ > 0) --liveGroups_;
        lowest_ = std::min(lowest_, liveGroups_);
        break;
      case Directive::kOther:
        break;
    }
    return true;
  }

  template <typename Machine>
  void OnSkippedDirective(Machine& machine, Directive directive, std::size_t /*nesting*/) {
    if (notesSkipped_ && directive == Directive::kOther) decisions_.Note(machine, machine.lastDirective());
  }
  template <typename Machine>
  void OnSkippedToEnd(Machine& /*machine*/, std::size_t /*nesting*/) {
    skippedToEnd_ = true;
  }

  // One text, read once.
  template <typename Machine>
  bool OnTextEnd(Machine& /*machine*/) {
    return false;
  }

  // A part of the text read apart from what precedes it (parts.h) starts
  // inside more groups than it can close; how low the count fell tells how
  // many it needs open before it for its reading to be that of the whole.
  static constexpr std::size_t kPartGroups = static_cast<std::size_t>(-1) / 2;
  void StartPart() { liveGroups_ = lowest_ = kPartGroups; }
  bool FitsAfter(const FirstBranch& before) const { return before.liveGroups_ >= kPartGroups - lowest_; }
  // Once it fits: the counts as the whole text's reading has them.
  void ContinueFrom(const FirstBranch& before) {
    liveGroups_ = before.liveGroups_ - (kPartGroups - liveGroups_);
    lowest_ = liveGroups_;
  }
  // Whether a skipped branch ran on to the end, which a part's end cuts short.
  bool skippedToEnd() const { return skippedToEnd_; }

 private:
  // The same with given names. The branches skipped after a live one that
  // they did not decide true may be the ones compiled: a #define or #undef
  // there counts.
  template <typename Machine>
  bool OnDirectiveDecided(Machine& machine, Directive directive) {
    switch (directive) {
      case Directive::kOpen:
      case Directive::kOpenFalse: {
        Decision decision = decisions_.Decide(machine, machine.lastDirective(), true);
        while (decision == Decision::kFalse) {
          if (machine.SkipInactiveText(true) != Directive::kBranch) return true;
          decision = decisions_.Decide(machine, machine.lastDirective(), false);
        }
        OpenLive(machine, decision == Decision::kTrue);
        break;
      }
      case Directive::kBranch:
        if (liveGroups_ > 0) {
          notesSkipped_ = liveTrue_[liveTrue_.size() - 1] == 0;
          machine.SkipInactiveText(false);
          notesSkipped_ = false;
          CloseLive();
        }
        break;
      case Directive::kClose:
        if (liveGroups_ > 0) CloseLive();
        break;
      case Directive::kOther:
        decisions_.Note(machine, machine.lastDirective());
        break;
    }
    return true;
  }

  template <typename Machine>
  void OpenLive(Machine& machine, bool decidedTrue) {
    if (!liveTrue_.Add(decidedTrue ? 1 : 0)) {
      machine.GiveUp();
      return;
    }
    ++liveGroups_;
  }
  void CloseLive() {
    liveTrue_.Truncate(liveTrue_.size() - 1);
    --liveGroups_;
  }

  // Groups whose live branch is being read; a count, so no depth of nesting
  // costs more than a number.
  std::size_t liveGroups_ = 0;
  std::size_t lowest_ = 0;
  bool skippedToEnd_ = false;
  Decisions decisions_;
  // With given names, per live group: whether they decided its live branch true.
  Vector<unsigned char> liveTrue_;
  bool notesSkipped_ = false;
};

}  // namespace
}  // namespace declex::machine

#endif  // DECLEX_FIRST_BRANCH_H_
