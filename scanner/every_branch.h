// The every-branch reading of conditional groups, for --conditions: each
// branch of a group is read from the state at its opening directive, and
// after its endif the scan goes on from the state in which the first branch
// read ended. Only the branches that "#if 0" opens stay skipped. Part of a
// path's build (state_machine.h); the dialog's scan has none of it.
//
// The first branch is read as the dialog reads it. At the directive of a
// further branch the rest of the group is first delimited by the skipper, as
// the dialog skips it, so that the text after the endif is read from the
// same place and state in both readings; each later branch is then read on
// its own, as a text that ends where its branch does. Those readings nest
// as the groups do, on a stack of frames of our own, never on the call
// stack: any depth of nesting costs memory, not stack. And a group nested in
// a later branch has been stepped over by the skipper already, when that
// branch was delimited: what the skipper found there is kept (SkipMemo), so
// that delimiting the nested group's later branches reads nothing again.
// Each character is thus skipped a bounded number of times, at any depth.
// The model path (bulk::Model) keeps nothing and skips again, as plainly as
// it reads: the fuzz differential checks the others, memo and all, against it.
#ifndef DECLEX_EVERY_BRANCH_H_
#define DECLEX_EVERY_BRANCH_H_

#include "state_machine.h"

namespace declex::machine {
namespace {

// The state that a branch starts from or the scan goes on from.
struct Snapshot {
  DeclBuffer decl;  // its fields; the text is in `text`
  ByteBlock text;
  ScanState state;
};

// A conditional group open while every branch is read.
struct Group {
  std::uint32_t id;
  Snapshot start;  // at its opening directive
};

// A group whose later branches are being read.
struct Frame {
  std::size_t group;   // its index among the open groups
  Snapshot firstEnd;   // where its first branch read ended
  // Where the branch being read ends: the skipper's cursor after it, and the
  // directive that ends it (kBranch, kClose, or kOther at the end of the text).
  SourceCursor after;
  Directive next;
  std::size_t nextStart;
  std::size_t nextEnd;
};

// A stack of records in blocks of their own, from malloc, as everything the
// scanner keeps. Push gives null when memory runs out.
template <typename Record>
class Stack {
 public:
  Stack() = default;
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;
  ~Stack() {
    while (count_ > 0) Pop();
    std::free(records_);
  }

  Record* Push() {
    if (count_ == capacity_) {
      const std::size_t capacity = capacity_ == 0 ? 16 : capacity_ * 2;
      void* grown = std::realloc(records_, capacity * sizeof(Record*));
      if (grown == nullptr) return nullptr;
      records_ = static_cast<Record**>(grown);
      capacity_ = capacity;
    }
    void* block = std::malloc(sizeof(Record));
    if (block == nullptr) return nullptr;
    records_[count_] = new (block) Record();
    return records_[count_++];
  }
  void Pop() {
    Record* record = records_[--count_];
    record->~Record();
    std::free(record);
  }
  Record& operator[](std::size_t index) { return *records_[index]; }
  Record& Top() { return *records_[count_ - 1]; }
  std::size_t size() const { return count_; }

 private:
  Record** records_ = nullptr;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
};

// A growable array of plain records in a ByteBlock; empty after a failure.
template <typename Record>
class Records {
 public:
  bool Add(const Record& record) {
    block_.Append(reinterpret_cast<const char*>(&record), sizeof record);
    return !block_.failed();
  }
  Record& operator[](std::size_t index) { return reinterpret_cast<Record*>(block_.data())[index]; }
  std::size_t size() const { return block_.failed() ? 0 : block_.size() / sizeof(Record); }
  bool failed() const { return block_.failed(); }
  // `count` records of zero bytes.
  void Zeros(std::size_t count) {
    block_.Clear();
    block_.AppendZeros(count * sizeof(Record));
  }

 private:
  ByteBlock block_;
};

// What the skipper found: for each branch directive of a group nested in
// skipped text, the directive that ends its branch (the group's next branch
// or its endif) and the cursor after that one's line.
class SkipMemo {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  struct Skipped {
    std::size_t start;  // its hash
    std::size_t end;    // after its line
    std::int32_t line;  // the cursor after its line
    unsigned char current;
    unsigned char previous;
    Directive kind;
    std::size_t next;  // the directive that ends its branch, kNone while unknown
  };

  // One directive that the skipper stepped over, `nesting` groups deep.
  void Note(const SourceCursor& cursor, std::size_t start, Directive kind, std::size_t nesting) {
    if (failed_ || nesting == 0) {
      if (nesting == 0 && (kind == Directive::kOpen || kind == Directive::kOpenFalse)) Open(0, Add(cursor, start, kind));
      return;
    }
    const std::size_t index = Add(cursor, start, kind);
    if (index == kNone) return;
    switch (kind) {
      case Directive::kOpen:
      case Directive::kOpenFalse:
        Open(nesting, index);
        break;
      case Directive::kBranch:
        Link(nesting, index);
        if (nesting < open_.size()) open_[nesting] = index;
        break;
      case Directive::kClose:
        Link(nesting, index);
        if (nesting < open_.size()) open_[nesting] = kNone;
        break;
      case Directive::kOther:
        break;
    }
  }

  // The directive that ends the branch whose directive begins at `start`,
  // if the skipper has found it.
  const Skipped* EndOfBranchAt(std::size_t start) {
    if (failed_ || indexSize_ == 0) return nullptr;
    for (std::size_t slot = Hash(start);; slot = (slot + 1) & (indexSize_ - 1)) {
      const std::size_t entry = index_[slot];
      if (entry == 0) return nullptr;
      const Skipped& skipped = skipped_[entry - 1];
      if (skipped.start == start) {
        if (skipped.kind != Directive::kBranch || skipped.next == kNone) return nullptr;
        return &skipped_[skipped.next];
      }
    }
  }

 private:
  std::size_t Hash(std::size_t start) const { return (start * 0x9E3779B1u) & (indexSize_ - 1); }

  std::size_t Add(const SourceCursor& cursor, std::size_t start, Directive kind) {
    if (failed_) return kNone;
    // A directive stepped over twice is known already.
    if (indexSize_ != 0) {
      for (std::size_t slot = Hash(start);; slot = (slot + 1) & (indexSize_ - 1)) {
        const std::size_t entry = index_[slot];
        if (entry == 0) break;
        if (skipped_[entry - 1].start == start) return entry - 1;
      }
    }
    const Skipped skipped = {start, cursor.position, cursor.line, cursor.current, cursor.previous, kind, kNone};
    if (!skipped_.Add(skipped)) return Fail();
    const std::size_t index = skipped_.size() - 1;
    if (2 * skipped_.size() > indexSize_ && !Rehash()) return Fail();
    for (std::size_t slot = Hash(start);; slot = (slot + 1) & (indexSize_ - 1)) {
      if (index_[slot] == 0) {
        index_[slot] = index + 1;
        break;
      }
    }
    return index;
  }

  bool Rehash() {
    indexSize_ = indexSize_ == 0 ? 64 : indexSize_ * 2;
    index_.Zeros(indexSize_);
    if (index_.failed()) return false;
    for (std::size_t i = 0; i < skipped_.size(); ++i) {
      for (std::size_t slot = Hash(skipped_[i].start);; slot = (slot + 1) & (indexSize_ - 1)) {
        if (index_[slot] == 0) {
          index_[slot] = i + 1;
          break;
        }
      }
    }
    return true;
  }

  // A group opened `nesting` groups deep; its directives come one deeper.
  void Open(std::size_t nesting, std::size_t index) {
    if (index == kNone) return;
    while (open_.size() <= nesting + 1) {
      if (!open_.Add(kNone)) {
        Fail();
        return;
      }
    }
    open_[nesting + 1] = index;
  }

  void Link(std::size_t nesting, std::size_t index) {
    if (nesting >= open_.size() || open_[nesting] == kNone) return;
    Skipped& before = skipped_[open_[nesting]];
    if (before.next == kNone) before.next = index;
  }

  std::size_t Fail() {
    failed_ = true;
    return kNone;
  }

  Records<Skipped> skipped_;
  Records<std::size_t> index_;  // entries + 1 by hash of their start, 0 for none
  std::size_t indexSize_ = 0;
  Records<std::size_t> open_;  // per nesting, the last directive of the group open there
  bool failed_ = false;
};

class EveryBranch {
 public:
  explicit EveryBranch(Conditions& conditions) : conditions_(conditions) {}

  template <typename Machine>
  void OnSkippedDirective(Machine& machine, Directive directive, std::size_t nesting) {
    if (Machine::KernelForm::kBulkReads) memo_.Note(machine.cursor_, machine.directiveStart_, directive, nesting);
  }

  template <typename Machine>
  bool OnDirective(Machine& machine, Directive directive) {
    const std::size_t start = machine.directiveStart_;
    const std::size_t end = machine.directiveEnd_;
    switch (directive) {
      case Directive::kOpen:
      case Directive::kOpenFalse:
        if (unreadGroups_ > 0 || !PushGroup(machine)) {
          // No memory for the group: it is read as the dialog reads it.
          conditions_.Met(directive, 0, start, end);
          ++unreadGroups_;
          if (directive == Directive::kOpenFalse && machine.SkipInactiveText(true) != Directive::kBranch) {
            --unreadGroups_;
          }
          return true;
        }
        conditions_.Met(directive, lastGroupId_, start, end);
        conditions_.Open(lastGroupId_, Text(machine, start, end), directive == Directive::kOpenFalse);
        if (directive == Directive::kOpenFalse) {
          // Its next branch, if any, is the first one read, from the same state.
          const Directive next = machine.SkipInactiveText(true);
          if (next == Directive::kBranch) {
            conditions_.Met(next, lastGroupId_, machine.directiveStart_, machine.directiveEnd_);
            conditions_.Branch(Text(machine, machine.directiveStart_, machine.directiveEnd_));
          } else if (next == Directive::kClose) {
            conditions_.Met(next, lastGroupId_, machine.directiveStart_, machine.directiveEnd_);
            CloseGroup();
          }
        }
        return true;
      case Directive::kBranch:
        if (unreadGroups_ > 0) {
          conditions_.Met(directive, 0, start, end);
          if (machine.SkipInactiveText(false) == Directive::kClose) --unreadGroups_;
          return true;
        }
        // Only a group opened in the text being read can go on here.
        if (groups_.size() <= groupsAroundBranch_) {
          conditions_.Met(directive, 0, start, end);
          return true;
        }
        conditions_.Met(directive, groups_.Top().id, start, end);
        conditions_.Branch(Text(machine, start, end));
        return !ReadLaterBranches(machine);
      case Directive::kClose:
        if (unreadGroups_ > 0) {
          conditions_.Met(directive, 0, start, end);
          --unreadGroups_;
          return true;
        }
        if (groups_.size() > groupsAroundBranch_) {
          conditions_.Met(directive, groups_.Top().id, start, end);
          CloseGroup();
        } else {
          conditions_.Met(directive, 0, start, end);
        }
        return true;
      case Directive::kOther:
        conditions_.Met(directive, 0, start, end);
        return true;
    }
    return true;
  }

  // The text being read has ended: a later branch, or the whole text.
  template <typename Machine>
  bool OnTextEnd(Machine& machine) {
    if (frames_.size() == 0) return false;
    Frame& frame = frames_.Top();
    // Groups that the branch left open end with it.
    while (groups_.size() > groupsAroundBranch_) {
      conditions_.Close();
      groups_.Pop();
    }
    machine.cursor_ = frame.after;
    const std::uint32_t id = groups_[frame.group].id;
    if (frame.next == Directive::kBranch) {
      conditions_.Met(frame.next, id, frame.nextStart, frame.nextEnd);
      conditions_.Branch(Text(machine, frame.nextStart, frame.nextEnd));
      StartBranch(machine, frame, frame.nextStart);
      return true;
    }
    Restore(machine, frame.firstEnd);
    const Directive next = frame.next;
    const std::size_t nextStart = frame.nextStart;
    const std::size_t nextEnd = frame.nextEnd;
    frames_.Pop();
    groupsAroundBranch_ = frames_.size() == 0 ? 0 : frames_.Top().group + 1;
    if (next == Directive::kClose) {
      machine.directiveEnd_ = nextEnd;
      conditions_.Met(next, id, nextStart, nextEnd);
      CloseGroup();
    }
    machine.decl_.Separate(true);
    return true;
  }

 private:
  // The first branch read of the innermost group has ended at the directive
  // of a further branch, just read. True when the later branches are being
  // read; false when, for want of memory, the rest of the group was skipped
  // as the dialog skips it.
  template <typename Machine>
  bool ReadLaterBranches(Machine& machine) {
    Frame* frame = frames_.Push();
    if (frame == nullptr) {
      if (machine.SkipInactiveText(false) == Directive::kClose) {
        conditions_.Met(Directive::kClose, groups_.Top().id, machine.directiveStart_, machine.directiveEnd_);
        CloseGroup();
      }
      return false;
    }
    frame->group = groups_.size() - 1;
    Save(machine, frame->firstEnd);
    groupsAroundBranch_ = groups_.size();
    StartBranch(machine, *frame, machine.directiveStart_);
    return true;
  }

  // The cursor is at the start of a later branch, after its directive at
  // `directiveStart`: delimit it, then read it from the group's state at its
  // opening directive.
  template <typename Machine>
  void StartBranch(Machine& machine, Frame& frame, std::size_t directiveStart) {
    const SourceCursor branchStart = machine.cursor_;
    const SkipMemo::Skipped* known =
        Machine::KernelForm::kBulkReads ? memo_.EndOfBranchAt(directiveStart) : nullptr;
    if (known != nullptr && known->end <= branchStart.length) {
      // Where the skipper would stop, as it stopped there before.
      frame.next = known->kind;
      machine.cursor_.position = known->end;
      machine.cursor_.line = known->line;
      machine.cursor_.current = known->current;
      machine.cursor_.previous = known->previous;
      machine.directiveStart_ = known->start;
      machine.directiveEnd_ = known->end;
    } else {
      frame.next = machine.SkipInactiveText(true);
    }
    frame.after = machine.cursor_;
    frame.nextStart = machine.directiveStart_;
    frame.nextEnd = machine.directiveEnd_;
    machine.cursor_ = branchStart;
    machine.cursor_.length = frame.next == Directive::kOther ? frame.after.length : frame.nextStart;
    Restore(machine, groups_[frame.group].start);
  }

  template <typename Machine>
  bool PushGroup(Machine& machine) {
    Group* group = groups_.Push();
    if (group == nullptr) return false;
    group->id = ++lastGroupId_;
    Save(machine, group->start);
    return true;
  }

  void CloseGroup() {
    conditions_.Close();
    groups_.Pop();
  }

  template <typename Machine>
  static void Save(const Machine& machine, Snapshot& snapshot) {
    snapshot.decl = machine.decl_;
    snapshot.text.Clear();
    snapshot.text.Append(machine.decl_.data, machine.decl_.length);
    snapshot.state = machine.state_;
  }

  template <typename Machine>
  static void Restore(Machine& machine, const Snapshot& snapshot) {
    DeclBuffer& decl = machine.decl_;
    char* const data = decl.data;
    const std::size_t capacity = decl.capacity;
    decl = snapshot.decl;
    decl.data = data;
    decl.capacity = capacity;
    decl.length = 0;
    const std::size_t length = snapshot.text.size();
    decl.MakeRoom(length / 2 + 1, machine.block_);
    if (snapshot.text.failed() || decl.length + length + 1 >= decl.capacity) {
      decl.lost = true;
    } else {
      if (length != 0) std::memcpy(decl.data, snapshot.text.data(), length);
      decl.length = length;
    }
    machine.state_ = snapshot.state;
    machine.slashPending_ = false;
  }

  template <typename Machine>
  std::string_view Text(const Machine& machine, std::size_t start, std::size_t end) {
    NormaliseDirective(machine.cursor_.text, start, end, directiveText_);
    return directiveText_.view();
  }

  Conditions& conditions_;
  Stack<Group> groups_;  // the open groups, innermost last
  Stack<Frame> frames_;  // the groups whose later branches are being read, innermost last
  // The groups open when the later branch being read began: a directive in
  // it can continue or close only the groups opened since.
  std::size_t groupsAroundBranch_ = 0;
  // Groups read as the dialog reads them, for want of memory, and those
  // nested in them.
  std::size_t unreadGroups_ = 0;
  std::uint32_t lastGroupId_ = 0;
  ByteBlock directiveText_;
  SkipMemo memo_;
};

}  // namespace
}  // namespace declex::machine

#endif  // DECLEX_EVERY_BRANCH_H_
