// The every-branch reading of conditional groups, for --conditions: each
// branch of a group is read from the state at its opening directive, and
// after its endif the scan goes on from the state in which the first branch
// read ended. Only the branches that "#if 0" opens stay skipped. Part of a
// path's build (state_machine.h); the dialog's scan has none of it.
//
// This file is the walker. The first branch is read as the dialog reads it.
// At the directive of a further branch the rest of the group is first
// delimited by the skipper, as the dialog skips it, so that the text after
// the endif is read from the same place and state in both readings; each
// later branch is then read on its own, as a text that ends where its
// branch does. Those readings nest as the groups do, on a stack of frames
// of our own, never on the call stack: any depth of nesting costs memory,
// not stack. Delimiting stays linear by the skip memo (skip_memo.h); what
// each header's text is in each branch is the header alternatives' job
// (alternatives.h). Memory that cannot be had ends the reading at once
// (Machine::GiveUp), whatever needed it.
//
// With given names (decisions.h), a branch that they decide false is
// skipped as one that "#if 0" opens, its directive gone; a group whose
// first branch not decided false is decided true is no group: that branch
// is read as the text around it, and at its next branch the rest is
// skipped, as the dialog skips it. A branch decided true after undecided
// ones is the group's "#else", and the branches after it are gone.
#ifndef DECLEX_EVERY_BRANCH_H_
#define DECLEX_EVERY_BRANCH_H_

#include "alternatives.h"
#include "decisions.h"
#include "pool.h"
#include "skip_memo.h"
#include "state_machine.h"

namespace declex::machine {
namespace {

// A conditional group open while every branch is read. Its state at the
// opening directive is the one of the group around it when nothing was
// read between the two (a run of "#if" lines): then it is that group's,
// so that such a run costs no state per group.
struct Group {
  std::uint32_t id = 0;
  Snapshot* start = nullptr;  // in starts_; its own when `ownsStart`
  bool ownsStart = false;
  void Reset() {}  // every field is set when it is pushed
};

// A group whose later branches are being read.
struct Frame {
  std::size_t group;   // its index among the open groups
  // Where its first branch read ended: the group's start when that branch
  // changed nothing (an empty one), else its own, in afterFirsts_.
  Snapshot* afterFirst;
  bool ownsAfterFirst;
  // Where the branch being read ends: the skipper's cursor after it, and the
  // directive that ends it (kBranch, kClose, or kOther at the end of the text).
  SourceCursor after;
  Directive next;
  DirectiveSpan nextSpan;
  bool last;  // decided true: the group's last branch
  void Reset() {}  // every field is set when it is pushed
};

// `kShortcuts`: the skip memo and the alternatives' shortcuts; the model
// path reads without them (paths/every_branch_model.cpp).
template <bool kShortcuts>
class EveryBranchReading {
 public:
  explicit EveryBranchReading(Conditions& conditions, Decider* decider = nullptr)
      : conditions_(conditions), decisions_(decider), alternatives_(conditions) {}
  EveryBranchReading(const EveryBranchReading&) = delete;
  EveryBranchReading& operator=(const EveryBranchReading&) = delete;

  // A header is reported once per alternative that its groups give it.
  static constexpr bool kLogsDecl = true;

  // The feed, for the alternatives.
  void LogRange(const unsigned char* text, std::size_t from, std::size_t to, const DeclBuffer& before, bool dropped,
                std::size_t length) {
    alternatives_.LogRange(text, from, to, before, dropped, length);
  }
  bool LogsRuns() const { return alternatives_.LogsRuns(); }
  // An old-style header that begins while a header's alternatives are kept is kept whole.
  bool KeepsOldStyleText() const { return alternatives_.logging(); }
  void DroppedUnlogged(std::size_t length) { alternatives_.DroppedUnlogged(length); }
  void Log(DeclEvent event, unsigned char byte, std::size_t length) { alternatives_.Log(event, byte, length); }

  template <typename Machine>
  bool ReportAlternatives(Machine& machine) {
    if (GaveUp(machine)) return true;
    const bool reported = alternatives_.ReportAlternatives(machine);
    return GaveUp(machine) || reported;
  }

  template <typename Machine>
  void OnSkippedDirective(Machine& machine, Directive directive, std::size_t nesting) {
    if constexpr (kShortcuts) {
      memo_.Note(machine.cursor(), machine.lastDirective().start, directive, nesting);
      if (memo_.failed()) machine.GiveUp();
    }
  }

  template <typename Machine>
  void OnSkippedToEnd(Machine& machine, std::size_t nesting) {
    if constexpr (kShortcuts) memo_.NoteEnd(machine.cursor(), nesting);
  }

  template <typename Machine>
  bool OnDirective(Machine& machine, Directive directive) {
    if (directive != Directive::kOther) alternatives_.Materialise(machine);
    const DirectiveSpan span = machine.lastDirective();
    if (decisions_.active()) {
      switch (directive) {
        case Directive::kOpen:
        case Directive::kOpenFalse: {
          const Decision decision = decisions_.Decide(machine, span, true);
          if (decision != Decision::kUnknown) {
            OpenDecided(machine, directive, span, decision);
            return true;
          }
          break;
        }
        case Directive::kBranch:
          if (InDecidedGroup()) {
            // The rest of a group whose branch was decided true is gone.
            conditions_.Met(directive, 0, span.start, span.end);
            if (machine.SkipInactiveText(false) == Directive::kClose) CloseDecided(machine);
            decided_.Truncate(decided_.size() - 1);
            return true;
          }
          break;
        case Directive::kClose:
          if (InDecidedGroup()) {
            CloseDecided(machine);
            decided_.Truncate(decided_.size() - 1);
            return true;
          }
          break;
        case Directive::kOther:
          decisions_.Note(machine, span);
          break;
      }
    }
    switch (directive) {
      case Directive::kOpen:
      case Directive::kOpenFalse: {
        // Every branch begins after a directive line, the first one too, and
        // so does the text after the group without any of them: the group
        // starts from the text as its opening line separates it.
        machine.Separate(true);
        if (!PushGroup(machine)) return false;
        const std::uint32_t id = groups_.Top().id;
        conditions_.Met(directive, id, span.start, span.end);
        conditions_.Open(id, Text(machine, span), directive == Directive::kOpenFalse);
        alternatives_.NoteBranch(directiveText_.view(), directive == Directive::kOpenFalse);
        if (directive == Directive::kOpenFalse) {
          // Its next branch, if any, is the first one read, from the same state.
          const Directive next = machine.SkipInactiveText(true);
          const DirectiveSpan nextSpan = machine.lastDirective();
          if (next == Directive::kBranch) {
            conditions_.Met(next, id, nextSpan.start, nextSpan.end);
            conditions_.Branch(Text(machine, nextSpan));
            alternatives_.NoteBranch(directiveText_.view(), false);
          } else if (next == Directive::kClose) {
            conditions_.Met(next, id, nextSpan.start, nextSpan.end);
            CloseGroup(machine);
          }
        }
        GaveUp(machine);
        return false;
      }
      case Directive::kBranch:
        // Only a group opened in the text being read can go on here.
        if (groups_.size() <= groupsAroundBranch_) {
          conditions_.Met(directive, 0, span.start, span.end);
          return true;
        }
      {
        const std::uint32_t id = groups_.Top().id;
        conditions_.Met(directive, id, span.start, span.end);
        alternatives_.EndBranch(machine);
        Decision decision = Decision::kUnknown;
        if (decisions_.active()) {
          // The branches decided false are skipped; after the last one the
          // group may end, its first branch the only one read.
          decision = decisions_.Decide(machine, span, false);
          while (decision == Decision::kFalse) {
            const Directive next = Delimit(machine, machine.lastDirective().start);
            const DirectiveSpan nextSpan = machine.lastDirective();
            if (next == Directive::kOther) return true;
            conditions_.Met(next, id, nextSpan.start, nextSpan.end);
            if (next == Directive::kClose) {
              CloseGroup(machine);
              GaveUp(machine);
              return true;
            }
            decision = decisions_.Decide(machine, nextSpan, false);
          }
        }
        const std::string_view text = decision == Decision::kTrue ? kElse : Text(machine, machine.lastDirective());
        conditions_.Branch(text);
        alternatives_.NoteBranch(text, false);
        ReadLaterBranches(machine, decision == Decision::kTrue);
        return false;
      }
      case Directive::kClose:
        if (groups_.size() > groupsAroundBranch_) {
          conditions_.Met(directive, groups_.Top().id, span.start, span.end);
          alternatives_.EndBranch(machine);
          CloseGroup(machine);
          GaveUp(machine);
        } else {
          conditions_.Met(directive, 0, span.start, span.end);
        }
        return true;
      case Directive::kOther:
        conditions_.Met(directive, 0, span.start, span.end);
        return true;
    }
    return true;
  }

  // The text being read has ended: a later branch, or the whole text.
  template <typename Machine>
  bool OnTextEnd(Machine& machine) {
    if (frames_.size() == 0 || GaveUp(machine)) return false;
    alternatives_.Materialise(machine);
    Frame& frame = frames_.Top();
    // Groups that the branch left open end with it.
    while (groups_.size() > groupsAroundBranch_) {
      conditions_.Close();
      alternatives_.EndGroup(machine, false);
      PopGroup();
    }
    while (decided_.size() != 0 && decided_[decided_.size() - 1] >= groupsAroundBranch_) {
      decided_.Truncate(decided_.size() - 1);
    }
    alternatives_.EndBranch(machine);
    machine.GoTo(frame.after);
    const std::uint32_t id = groups_[frame.group].id;
    Decision decision = Decision::kUnknown;
    while (frame.next == Directive::kBranch) {
      conditions_.Met(frame.next, id, frame.nextSpan.start, frame.nextSpan.end);
      if (!decisions_.active()) break;
      decision = decisions_.Decide(machine, frame.nextSpan, false);
      if (decision != Decision::kFalse) break;
      frame.next = Delimit(machine, frame.nextSpan.start);
      frame.nextSpan = machine.lastDirective();
      frame.after = machine.cursor();
    }
    if (frame.next == Directive::kBranch) {
      const std::string_view text = decision == Decision::kTrue ? kElse : Text(machine, frame.nextSpan);
      conditions_.Branch(text);
      alternatives_.NoteBranch(text, false);
      frame.last = decision == Decision::kTrue;
      StartBranch(machine, frame, frame.nextSpan.start);
      return !GaveUp(machine);
    }
    machine.Restore(*frame.afterFirst);
    const Directive next = frame.next;
    const DirectiveSpan nextSpan = frame.nextSpan;
    if (frame.ownsAfterFirst) afterFirsts_.Pop();
    frames_.Pop();
    groupsAroundBranch_ = frames_.size() == 0 ? 0 : frames_.Top().group + 1;
    if (next == Directive::kClose) {
      machine.SetLastDirective(nextSpan);
      conditions_.Met(next, id, nextSpan.start, nextSpan.end);
      CloseGroup(machine);
    }
    machine.Separate(true);
    return !GaveUp(machine);
  }

 private:
  // Ends the reading when memory for what it keeps could not be had.
  template <typename Machine>
  bool GaveUp(Machine& machine) {
    if (!machine.gaveUp() && (alternatives_.failed() || groups_.failed() || starts_.failed() || frames_.failed() ||
                              afterFirsts_.failed() || directiveText_.failed() || decided_.failed())) {
      machine.GiveUp();
    }
    return machine.gaveUp();
  }

  // The first branch read of the innermost group has ended at the directive
  // of a further branch, just read: the later branches are read.
  template <typename Machine>
  void ReadLaterBranches(Machine& machine, bool last) {
    Frame* frame = frames_.Push();
    if (frame == nullptr) {
      machine.GiveUp();
      return;
    }
    frame->group = groups_.size() - 1;
    frame->last = last;
    frame->ownsAfterFirst = !machine.StateIs(*groups_.Top().start);
    if (!frame->ownsAfterFirst) {
      frame->afterFirst = groups_.Top().start;
    } else if ((frame->afterFirst = afterFirsts_.Push()) != nullptr) {
      machine.Save(*frame->afterFirst);
    } else {
      frames_.Pop();
      machine.GiveUp();
      return;
    }
    alternatives_.BeginLaterBranches();
    groupsAroundBranch_ = groups_.size();
    StartBranch(machine, *frame, machine.lastDirective().start);
    GaveUp(machine);
  }

  // The cursor is at the start of a later branch, after its directive at
  // `directiveStart`: delimit it, then read it from the group's state at its
  // opening directive.
  // After the group's last branch (frame.last), the rest up to its endif
  // is gone.
  template <typename Machine>
  void StartBranch(Machine& machine, Frame& frame, std::size_t directiveStart) {
    const SourceCursor branchStart = machine.cursor();
    frame.next = Delimit(machine, directiveStart);
    const std::size_t end = frame.next == Directive::kOther ? machine.cursor().length : machine.lastDirective().start;
    while (frame.last && frame.next == Directive::kBranch) frame.next = Delimit(machine, machine.lastDirective().start);
    frame.after = machine.cursor();
    frame.nextSpan = machine.lastDirective();
    machine.GoTo(branchStart);
    machine.EndTextAt(end);
    machine.Restore(*groups_[frame.group].start);
  }

  // The cursor is after the directive at `directiveStart` of a branch: to
  // after the directive that ends the branch, which it returns (kOther at
  // the end of the text).
  template <typename Machine>
  Directive Delimit(Machine& machine, std::size_t directiveStart) {
    const SourceCursor branchStart = machine.cursor();
    const SkipMemo::Skipped* known = kShortcuts ? memo_.EndOfBranchAt(directiveStart) : nullptr;
    if (known != nullptr &&
        (known->kind == Directive::kOther ? known->end == branchStart.length : known->end <= branchStart.length)) {
      // Where the skipper would stop, as it stopped there before.
      SourceCursor after = branchStart;
      after.position = known->end;
      after.line = known->line;
      after.current = known->current;
      after.previous = known->previous;
      machine.GoTo(after);
      if (known->kind != Directive::kOther) machine.SetLastDirective({known->start, known->end});
      return known->kind;
    }
    return machine.SkipInactiveText(true);
  }

  // A group whose opening directive the given names decided: none when its
  // first branch not decided false is decided true, or when every branch
  // is decided false; else a group whose first branch read is that one, as
  // after "#if 0".
  template <typename Machine>
  void OpenDecided(Machine& machine, Directive directive, DirectiveSpan span, Decision decision) {
    conditions_.Met(directive, 0, span.start, span.end);
    Directive next = Directive::kBranch;
    DirectiveSpan branch = span;
    while (decision == Decision::kFalse) {
      next = machine.SkipInactiveText(true);
      if (next != Directive::kBranch) break;
      branch = machine.lastDirective();
      decision = decisions_.Decide(machine, branch, false);
      if (decision == Decision::kFalse) conditions_.Met(next, 0, branch.start, branch.end);
    }
    if (next == Directive::kClose) {
      CloseDecided(machine);
      return;
    }
    if (next != Directive::kBranch) return;
    if (decision == Decision::kTrue) {
      if (branch.start != span.start) conditions_.Met(next, 0, branch.start, branch.end);
      if (!decided_.Add(groups_.size())) machine.GiveUp();
      return;
    }
    if (!PushGroup(machine)) return;
    const std::uint32_t id = groups_.Top().id;
    conditions_.Open(id, Text(machine, span), true);
    alternatives_.NoteBranch(directiveText_.view(), true);
    conditions_.Met(next, id, branch.start, branch.end);
    conditions_.Branch(Text(machine, branch));
    alternatives_.NoteBranch(directiveText_.view(), false);
    GaveUp(machine);
  }

  // The endif just read closes a group that the given names decided.
  template <typename Machine>
  void CloseDecided(Machine& machine) {
    const DirectiveSpan span = machine.lastDirective();
    conditions_.Met(Directive::kClose, 0, span.start, span.end);
  }

  // Whether the innermost open group is one decided true: none of the
  // walker's groups opened since.
  bool InDecidedGroup() const { return decided_.size() != 0 && decided_[decided_.size() - 1] == groups_.size(); }

  // A group opens: false, the reading given up, when memory fails.
  template <typename Machine>
  bool PushGroup(Machine& machine) {
    Group* group = groups_.Push();
    if (group == nullptr) {
      machine.GiveUp();
      return false;
    }
    group->id = ++lastGroupId_;
    const std::size_t count = groups_.size();
    if (count > 1 && machine.StateIs(*groups_[count - 2].start)) {
      group->start = groups_[count - 2].start;
      group->ownsStart = false;
    } else {
      group->start = starts_.Push();
      if (group->start == nullptr) {
        groups_.Pop();
        machine.GiveUp();
        return false;
      }
      group->ownsStart = true;
      machine.Save(*group->start);
    }
    alternatives_.OpenGroup(machine, *group->start);
    if (!GaveUp(machine)) return true;
    PopGroup();
    return false;
  }

  template <typename Machine>
  void CloseGroup(Machine& machine) {
    conditions_.Close();
    alternatives_.EndGroup(machine, true);
    PopGroup();
  }

  void PopGroup() {
    if (groups_.Top().ownsStart) starts_.Pop();
    groups_.Pop();
  }

  template <typename Machine>
  std::string_view Text(Machine& machine, DirectiveSpan span) {
    NormaliseDirective(machine.text(), span.start, span.end, directiveText_);
    if (directiveText_.failed()) machine.GiveUp();
    return directiveText_.view();
  }

  Conditions& conditions_;
  Pool<Group> groups_;  // the open groups, innermost last
  Pool<Snapshot> starts_;  // their states at their opening directives, each group's own
  Pool<Frame> frames_;  // the groups whose later branches are being read, innermost last
  Pool<Snapshot> afterFirsts_;  // their first branches' ends, each frame's own
  // The groups open when the later branch being read began: a directive in
  // it can continue or close only the groups opened since.
  std::size_t groupsAroundBranch_ = 0;
  std::uint32_t lastGroupId_ = 0;
  ByteBlock directiveText_;
  Decisions decisions_;
  // The groups read as the text around them, their branch decided true:
  // for each, the walker's groups open at its opening directive.
  Vector<std::size_t> decided_;
  static constexpr std::string_view kElse = "#else";
  SkipMemo memo_;
  HeaderAlternatives<kShortcuts> alternatives_;
};

// The reading on the bulk paths, and on the model without its shortcuts.
template <typename Kernel>
using EveryBranch = EveryBranchReading<Kernel::kBulkReads>;

}  // namespace
}  // namespace declex::machine

#endif  // DECLEX_EVERY_BRANCH_H_
