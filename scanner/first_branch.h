// The dialog's reading of conditional groups: only the first live branch of
// each group is read, so that the braces of alternative branches cannot
// unbalance the rest of the file. "#if 0" skips its own branch, and its next
// branch, if any, is the live one. Part of a path's build (state_machine.h).
#ifndef DECLEX_FIRST_BRANCH_H_
#define DECLEX_FIRST_BRANCH_H_

#include "state_machine.h"

namespace declex::machine {
namespace {

class FirstBranch {
 public:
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
        }
        break;
      case Directive::kClose:
        if (liveGroups_ > 0) --liveGroups_;
        break;
      case Directive::kOther:
        break;
    }
    return true;
  }

  template <typename Machine>
  void OnSkippedDirective(Machine& /*machine*/, Directive /*directive*/, std::size_t /*nesting*/) {}
  template <typename Machine>
  void OnSkippedToEnd(Machine& /*machine*/, std::size_t /*nesting*/) {}

  // One text, read once.
  template <typename Machine>
  bool OnTextEnd(Machine& /*machine*/) {
    return false;
  }

 private:
  // Groups whose live branch is being read; a count, so no depth of nesting
  // costs more than a number.
  std::size_t liveGroups_ = 0;
};

}  // namespace
}  // namespace declex::machine

#endif  // DECLEX_FIRST_BRANCH_H_
