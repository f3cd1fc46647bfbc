// The skip memo of the every-branch reading. A group nested in a later
// branch has been stepped over by the skipper already, when that branch was
// delimited: what the skipper found there is kept, so that delimiting the
// nested group's later branches reads nothing again, and each character is
// skipped a bounded number of times at any depth. A shortcut: the model
// path keeps nothing and skips again, and the fuzz differential compares
// the two. Part of a path's build (every_branch.h).
#ifndef DECLEX_SKIP_MEMO_H_
#define DECLEX_SKIP_MEMO_H_

#include "pool.h"
#include "state_machine.h"

namespace declex::machine {
namespace {

// What the skipper found: for each branch directive of a group nested in
// skipped text, the directive that ends its branch (the group's next branch
// or its endif) and the cursor after that one's line.
class SkipMemo {
 public:
  // Memory for what it found could not be had.
  bool failed() const { return failed_; }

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

  // The skipper reached the end of the text, `nesting` groups deep: the
  // branches open there end with the text. Groups never closed would
  // otherwise have each of their later branches skipped to the end again.
  void NoteEnd(const SourceCursor& cursor, std::size_t nesting) {
    if (failed_) return;
    if (!hasEnd_) {
      atEnd_ = {cursor.position, cursor.position, cursor.line, cursor.current, cursor.previous, Directive::kOther,
                kNone};
      hasEnd_ = true;
    } else if (atEnd_.end != cursor.position || atEnd_.line != cursor.line) {
      return;
    }
    for (std::size_t level = 1; level <= nesting && level < open_.size(); ++level) {
      if (open_[level] != kNone && skipped_[open_[level]].next == kNone) skipped_[open_[level]].next = kAtEnd;
    }
  }

  // The directive that ends the branch whose directive begins at `start`,
  // if the skipper has found it; the end of the text (kind kOther) when
  // the branch ran to it.
  const Skipped* EndOfBranchAt(std::size_t start) {
    if (failed_ || indexSize_ == 0) return nullptr;
    for (std::size_t slot = Hash(start);; slot = (slot + 1) & (indexSize_ - 1)) {
      const std::size_t entry = index_[slot];
      if (entry == 0) return nullptr;
      const Skipped& skipped = skipped_[entry - 1];
      if (skipped.start == start) {
        if (skipped.kind != Directive::kBranch || skipped.next == kNone) return nullptr;
        if (skipped.next == kAtEnd) return &atEnd_;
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
    if (!index_.Fill(indexSize_, 0)) return false;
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

  Vector<Skipped> skipped_;
  Vector<std::size_t> index_;  // entries + 1 by hash of their start, 0 for none
  std::size_t indexSize_ = 0;
  Vector<std::size_t> open_;  // per nesting, the last directive of the group open there
  static constexpr std::size_t kAtEnd = kNone - 1;  // a branch that runs to the end of the text
  Skipped atEnd_ = {};  // where the skipper stopped there
  bool hasEnd_ = false;
  bool failed_ = false;
};

}  // namespace
}  // namespace declex::machine

#endif  // DECLEX_SKIP_MEMO_H_
