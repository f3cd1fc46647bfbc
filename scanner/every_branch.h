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

// A header's alternatives, when conditional groups open and close while
// its text is gathered: each is a list of choices (a group and one of its
// branches) and the events (DeclEvent) that gather its text from an origin,
// kept from the last clear on, since what came before a clear no longer
// shows. An event is two bytes: what it is and its character.
struct Choice {
  std::uint32_t group;   // among EveryBranch's alternative groups
  std::uint32_t branch;  // the index of its directive
};

class Alternatives {
 public:
  struct Ref {
    std::size_t choicesAt, choiceCount, logAt, logLength;
  };

  Alternatives() = default;
  Alternatives(const Alternatives& other) { *this = other; }
  // The alternatives alone: the scratch blocks are Add's own.
  Alternatives& operator=(const Alternatives& other) {
    if (this == &other) return *this;
    refs_ = other.refs_;
    choices_ = other.choices_;
    logs_ = other.logs_;
    tail = other.tail;
    crowded = other.crowded;
    return *this;
  }
  // Exchanges two lists of alternatives, memory and all: moving them costs no copy.
  void Swap(Alternatives& other) {
    refs_.Swap(other.refs_);
    choices_.Swap(other.choices_);
    logs_.Swap(other.logs_);
    tail.Swap(other.tail);
    std::swap(crowded, other.crowded);
  }

  std::size_t count() const { return refs_.size() / sizeof(Ref); }
  Ref At(std::size_t i) const {
    Ref ref;
    std::memcpy(&ref, refs_.data() + i * sizeof ref, sizeof ref);
    return ref;
  }
  Choice ChoiceAt(const Ref& ref, std::size_t i) const {
    Choice choice;
    std::memcpy(&choice, choices_.data() + (ref.choicesAt + i) * sizeof choice, sizeof choice);
    return choice;
  }
  std::string_view Log(const Ref& ref) const { return std::string_view(logs_.data() + ref.logAt, ref.logLength); }
  bool failed() const { return refs_.failed() || choices_.failed() || logs_.failed() || tail.failed(); }

  // No alternative at all.
  void Clear() {
    crowded = false;
    refs_.Clear();
    choices_.Clear();
    logs_.Clear();
    tail.Clear();
  }

  // One alternative that holds no choice and nothing since the origin.
  void Reset() {
    crowded = false;
    refs_.Clear();
    choices_.Clear();
    logs_.Clear();
    tail.Clear();
    const Ref ref = {0, 0, 0, 0};
    refs_.Append(reinterpret_cast<const char*>(&ref), sizeof ref);
  }
  // Whether nothing but a clear has come since the origin, in one alternative.
  bool JustCleared() const {
    return !crowded && count() == 1 && At(0).choiceCount == 0 && At(0).logLength == 0 && tail.size() == 2 &&
           tail.data()[0] == static_cast<char>(DeclEvent::kClear);
  }
  // A clear is only ever the first event of a log or a tail: Log makes a
  // clear the alternatives' one event, and Add keeps each from its last.
  static bool StartsWithClear(std::string_view events) {
    return !events.empty() && events[0] == static_cast<char>(DeclEvent::kClear);
  }
  // One alternative whose events begin with a clear: it gathers the same
  // from any origin, and whatever is added to it after one does too.
  bool OneFromClear() const {
    if (crowded || count() != 1 || At(0).choiceCount != 0) return false;
    const std::string_view log = Log(At(0));
    return StartsWithClear(log.empty() ? tail.view() : log);
  }
  // The same after a clear, which every alternative then shares.
  void ResetToClear() {
    Reset();
    tail.Append(static_cast<char>(DeclEvent::kClear));
    tail.Append('\0');
  }

  // An alternative: `outer`'s alternative `outerRef` and its events
  // `outerTail`, then `choice` (with `withChoice`), then `inner`'s
  // alternative `innerRef` and its events `innerTail`. The events are kept
  // from their last clear; the outer choices go when the inner events hold a
  // clear. An alternative that is there already is not added again.
  void Add(const Alternatives* outer, Ref outerRef, std::string_view outerTail, bool withChoice, Choice choice,
           const Alternatives* inner, Ref innerRef, std::string_view innerTail) {
    std::string_view parts[4] = {outer != nullptr ? outer->Log(outerRef) : std::string_view(), outerTail,
                                 inner != nullptr ? inner->Log(innerRef) : std::string_view(), innerTail};
    bool cleared = false;
    std::size_t from = 0;
    for (std::size_t p = 0; p < 4; ++p) {
      if (StartsWithClear(parts[p])) {
        from = p;
        if (p >= 2) cleared = true;
      }
    }
    ByteBlock& choices = choicesScratch_;
    choices.Clear();
    if (outer != nullptr && !cleared) {
      for (std::size_t i = 0; i < outerRef.choiceCount; ++i) AppendChoice(choices, outer->ChoiceAt(outerRef, i));
    }
    if (withChoice) AppendChoice(choices, choice);
    if (inner != nullptr) {
      for (std::size_t i = 0; i < innerRef.choiceCount; ++i) AppendChoice(choices, inner->ChoiceAt(innerRef, i));
    }
    ByteBlock& log = logScratch_;
    log.Clear();
    for (std::size_t p = from; p < 4; ++p) {
      // Each part went through AppendEvent already: only where it meets
      // the one before can a separation make events moot.
      const std::string_view part = parts[p];
      std::size_t at = 0;
      while (at + 1 < part.size() && (part[at] == static_cast<char>(DeclEvent::kSeparate) ||
                                      part[at] == static_cast<char>(DeclEvent::kNotEmpty))) {
        AppendEvent(log, part[at], part[at + 1]);
        at += 2;
      }
      log.Append(part.data() + at, part.size() - at);
    }
    for (std::size_t i = 0; i < count(); ++i) {
      const Ref known = At(i);
      if (known.choiceCount * sizeof(Choice) == choices.size() && Log(known) == log.view() &&
          (choices.size() == 0 ||
           std::memcmp(choices_.data() + known.choicesAt * sizeof(Choice), choices.data(), choices.size()) == 0)) {
        return;
      }
    }
    const Ref ref = {choices_.size() / sizeof(Choice), choices.size() / sizeof(Choice), logs_.size(), log.size()};
    choices_.Append(choices.data(), choices.size());
    logs_.Append(log.data(), log.size());
    refs_.Append(reinterpret_cast<const char*>(&ref), sizeof ref);
  }

  // Every combination of `outer`'s alternatives with `inner`'s, the inner
  // ones without their first choice when `dropFirst`.
  void Combine(const Alternatives& outer, const Alternatives& inner, bool dropFirst) {
    refs_.Clear();
    choices_.Clear();
    logs_.Clear();
    tail.Clear();
    crowded = outer.crowded || inner.crowded;
    for (std::size_t o = 0; o < outer.count(); ++o) {
      for (std::size_t i = 0; i < inner.count(); ++i) {
        Ref ref = inner.At(i);
        if (dropFirst && ref.choiceCount > 0) {
          ++ref.choicesAt;
          --ref.choiceCount;
        }
        Add(&outer, outer.At(o), outer.tail.view(), false, {}, &inner, ref, inner.tail.view());
      }
    }
  }

  ByteBlock tail;  // events since, shared by every alternative
  bool crowded = false;  // more than were kept: the header as its first branches give it

  // Appends an event to `log`; a separation makes those right before it
  // and the line's being not empty moot, so that runs of directives and
  // comments cost one event.
  static void AppendEvent(ByteBlock& log, char event, char byte) {
    const char separate = static_cast<char>(DeclEvent::kSeparate);
    const char notEmpty = static_cast<char>(DeclEvent::kNotEmpty);
    if (event == separate) {
      while (log.size() >= 2 && (log.data()[log.size() - 2] == separate || log.data()[log.size() - 2] == notEmpty)) {
        log.Truncate(log.size() - 2);
      }
    } else if (event == notEmpty && log.size() >= 2 && log.data()[log.size() - 2] == notEmpty) {
      return;
    }
    log.Append(event);
    log.Append(byte);
  }

 private:
  static void AppendChoice(ByteBlock& block, Choice choice) {
    block.Append(reinterpret_cast<const char*>(&choice), sizeof choice);
  }

  ByteBlock refs_;
  ByteBlock choices_;
  ByteBlock logs_;
  ByteBlock choicesScratch_;  // what Add builds; kept for its memory
  ByteBlock logScratch_;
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

// What of a declaration text the next characters and a brace would see:
// the text and the flags that decide how both go on.
struct DeclFlags {
  int nesting;
  bool lost, hasOpenParen, hasCloseParen, hasAssignment, separated, lineEmpty, dropPending;
  bool blankLast;  // the last character gathered was a blank

  static DeclFlags Of(const DeclBuffer& decl) {
    return {decl.nesting,   decl.lost,      decl.hasOpenParen, decl.hasCloseParen,    decl.hasAssignment,
            decl.separated, decl.lineEmpty, decl.dropPending,  decl.lastAppended == ' '};
  }
  bool operator==(const DeclFlags& other) const {
    return nesting == other.nesting && lost == other.lost && hasOpenParen == other.hasOpenParen &&
           hasCloseParen == other.hasCloseParen && hasAssignment == other.hasAssignment &&
           separated == other.separated && lineEmpty == other.lineEmpty && dropPending == other.dropPending &&
           blankLast == other.blankLast;
  }
};

// Whether two declaration texts gather alike from here on.
inline bool SameState(const DeclBuffer& a, const DeclBuffer& b) {
  return std::string_view(a.data, a.length) == std::string_view(b.data, b.length) &&
         DeclFlags::Of(a) == DeclFlags::Of(b);
}

// A declaration text kept to be compared with others as SameState does.
struct EndState {
  ByteBlock text;
  DeclFlags flags = {};

  void Take(const DeclBuffer& decl, std::string_view bytes) {
    text.Clear();
    text.Append(bytes);
    flags = DeclFlags::Of(decl);
  }
  bool Matches(const DeclBuffer& decl, std::string_view bytes) const {
    return !text.failed() && text.view() == bytes && flags == DeclFlags::Of(decl);
  }
};

// A group that opened outside a body, whose branches may each give a
// header its own text.
struct Tracking {
  Alternatives saved;    // the header's alternatives at the group's start
  Alternatives results;  // each branch's, its own choice first
  Alternatives first;    // the first branch read's, as they were at its end
  std::uint32_t group = 0;
  std::uint32_t branch = 0;     // the directive of the branch being read
  std::size_t outer = 0;        // the enclosing tracked group's index + 1, 0 for none
  bool firstDone = false;
  bool valid = true;            // every branch so far ended outside a body at its depth
  bool crowded = false;         // more branches gave it alternatives than are kept
  std::int32_t depth = 0;
  Tracking* nextSpare = nullptr;  // among those that closed groups left, to be taken again
  // While every branch read has ended with one alternative, in the state
  // in which the first ended (`firstEnd`), the branches are only counted
  // (`alike`, from the first read, `alikeFrom`): the group most often gives
  // the header nothing, and that is then known without combining and
  // gathering its alternatives again.
  bool stashing = true;
  // A group that opens with the header just begun, or with one alternative
  // that begins with a clear, has its first branch go on from the header's
  // alternatives in current_ (`trivial`), since what is added to them
  // gathers from the same origin as they do. `saved` then stays unwritten
  // when the header just began (the empty alternative) or was just cleared
  // (a clear alone), and is a copy otherwise (`savedForm`).
  // The first branch's alternatives stay in current_ until a later branch
  // begins (`firstPending`): a group of one branch that changes nothing
  // then costs no copy.
  enum class SavedForm : unsigned char { kEmpty, kCleared, kCopy };
  bool trivial = false;
  SavedForm savedForm = SavedForm::kCopy;
  bool firstPending = false;
  std::uint32_t alikeFrom = 0;
  std::uint32_t alike = 0;
  EndState firstEnd;
};

// A group of a header's alternatives: its directive lines, each ended by a NUL.
struct AlternativeGroup {
  ByteBlock directives;
  std::uint32_t count = 0;
  bool opensFalse = false;
  bool hasElse = false;
  void Reset() {
    directives.Clear();
    count = 0;
    opensFalse = hasElse = false;
  }
  std::string_view Directive(std::uint32_t index) const {
    const char* at = directives.data();
    for (std::uint32_t i = 0; i < index; ++i) at += std::strlen(at) + 1;
    return at;
  }
};

// The header's alternatives as a group's first branch left them.
struct AlternativesCopy {
  bool logging = false;
  bool overflowed = false;
  DeclBuffer baseDecl;
  ByteBlock baseText;
  Alternatives current;
};

// A conditional group open while every branch is read.
struct Group {
  // How the header's alternatives stood at the start of a group without a
  // Tracking: none, just cleared in a body, or too many to be kept, which
  // lists the header as its first branches give it.
  enum class Before : unsigned char { kNotLogging, kJustCleared, kCrowded };

  std::uint32_t id;
  Snapshot start;  // at its opening directive
  Tracking* tracking = nullptr;
  // A group without a Tracking gives the header nothing of its own: each
  // later branch reads from the alternatives as they were at its start, and
  // after it they are as its first branch left them, in `firstEnd` when
  // that is not how they began.
  Before before = Before::kNotLogging;
  bool overflowedBefore = false;
  bool firstEnded = false;
  std::size_t pinnedBefore = 0;
  AlternativesCopy* firstEnd = nullptr;
  ~Group() { Reset(); }
  void Reset() {
    if (tracking != nullptr) {
      tracking->~Tracking();
      std::free(tracking);
      tracking = nullptr;
    }
    Drop(firstEnd);
    before = Before::kNotLogging;
    overflowedBefore = firstEnded = false;
    pinnedBefore = 0;
  }
  static void Drop(AlternativesCopy*& copy) {
    if (copy == nullptr) return;
    copy->~AlternativesCopy();
    std::free(copy);
    copy = nullptr;
  }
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
  void Reset() {}  // every field is set when it is pushed
};

// A stack of records in blocks of their own, from malloc, as everything the
// scanner keeps. Push gives null when memory runs out. A popped record is
// kept, with the memory of its blocks, and Reset when it is pushed again:
// groups open and close by the thousand.
template <typename Record>
class Stack {
 public:
  Stack() = default;
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;
  ~Stack() {
    for (std::size_t i = 0; i < constructed_; ++i) {
      records_[i]->~Record();
      std::free(records_[i]);
    }
    std::free(records_);
  }

  Record* Push() {
    if (count_ < constructed_) {
      records_[count_]->Reset();
      return records_[count_++];
    }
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
    ++constructed_;
    return records_[count_++];
  }
  void Pop() { --count_; }
  Record& operator[](std::size_t index) { return *records_[index]; }
  Record& Top() { return *records_[count_ - 1]; }
  std::size_t size() const { return count_; }

 private:
  Record** records_ = nullptr;
  std::size_t count_ = 0;
  std::size_t constructed_ = 0;  // those popped are kept after the first count_
  std::size_t capacity_ = 0;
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
  static constexpr std::size_t kAtEnd = kNone - 1;  // a branch that runs to the end of the text
  Skipped atEnd_ = {};  // where the skipper stopped there
  bool hasEnd_ = false;
  bool failed_ = false;
};

class EveryBranch {
 public:
  explicit EveryBranch(Conditions& conditions) : conditions_(conditions) { current_.Reset(); }
  EveryBranch(const EveryBranch&) = delete;
  EveryBranch& operator=(const EveryBranch&) = delete;
  ~EveryBranch() {
    while (spareTrackings_ != nullptr) {
      Tracking* spare = spareTrackings_;
      spareTrackings_ = spare->nextSpare;
      spare->~Tracking();
      std::free(spare);
    }
  }

  // A header is reported once per alternative that its groups give it.
  static constexpr bool kLogsDecl = true;
  static constexpr std::size_t kMostAlternatives = 16;
  // What one group's branches may give before their sameness is known.
  static constexpr std::size_t kMostResults = 64;
  static constexpr std::size_t kMostLogBytes = 1 << 16;

  // A run of the text gathered at once, from `before` (of whose text only
  // the last character is there), leaving `length` characters; with
  // `dropped`, an empty line dropped the text somewhere in it, found again here.
  void LogRange(const unsigned char* text, std::size_t from, std::size_t to, const DeclBuffer& before, bool dropped,
                std::size_t length) {
    if (!logging_) return;
    source_ = text;
    if (dropped) {
      DeclBuffer probe = before;
      scratch_.Clear();
      if (!scratch_.Reserve(2 * (to - from) + 2 * before.length + DeclBuffer::kInitialCapacity)) {
        AddRange(from, to, length);
        Log(DeclEvent::kClear, 0, 0);
        return;
      }
      probe.data = scratch_.data();
      probe.capacity = scratch_.capacity();
      if (probe.length != 0) std::memcpy(probe.data, before.data, probe.length);
      std::int32_t lines = 0;
      std::size_t start = from;
      for (std::size_t at = from; at < to; ++at) {
        const std::size_t drops = probe.drops;
        probe.Gather(text[at], lines);
        if (probe.drops != drops) {
          AddRange(start, at, length);
          Log(DeclEvent::kClear, 0, 0);
          start = at;
        }
      }
      AddRange(start, to, length);
      return;
    }
    AddRange(from, to, length);
  }

  // Whether a run gathered now is logged: not while the text since a clear goes unlogged.
  bool LogsRuns() const { return logging_ && !unlogged_; }
  // A run that was not logged dropped the text, leaving `length`
  // characters, which the character that dropped it begins: a clear, then
  // a text unlogged again.
  void DroppedUnlogged(std::size_t length) {
    if (!logging_) return;
    Log(DeclEvent::kClear, 0, 0);
    Unlogged(length);
  }

  void AddRange(std::size_t from, std::size_t to, std::size_t length) {
    if (from == to || !logging_ || Unlogged(length)) return;
    const std::uint64_t range[2] = {from, to};
    current_.tail.Append(static_cast<char>(DeclEvent::kRange));
    current_.tail.Append('\0');
    current_.tail.Append(reinterpret_cast<const char*>(range), sizeof range);
    current_.tail.Append(static_cast<char>(DeclEvent::kRangeEnd));
    current_.tail.Append('\0');
  }

  // What changed the declaration text, leaving `length` characters.
  void Log(DeclEvent event, unsigned char byte, std::size_t length) {
    if (!logging_) return;
    if (event == DeclEvent::kClear) {
      // A clear leaves every alternative the same.
      if (!JustCleared()) {
        if (tracked_ == 0) {
          EndAlternatives();
          return;
        }
        current_.ResetToClear();
      }
      sinceClear_ = true;
      unlogged_ = false;
      return;
    }
    if (Unlogged(length)) return;
    Alternatives::AppendEvent(current_.tail, static_cast<char>(event), static_cast<char>(byte));
  }

  // Ends the stretch since a clear: when its text was left unlogged, the
  // alternative is the machine's text as it stands, kept whole.
  template <typename Machine>
  void Materialise(const Machine& machine) {
    if (!sinceClear_) return;
    sinceClear_ = false;
    if (!unlogged_) return;
    unlogged_ = false;
    const DeclBuffer& decl = machine.decl_;
    ByteBlock& tail = current_.tail;
    tail.Append(static_cast<char>(DeclEvent::kState));
    tail.Append('\0');
    const KeptText kept = KeptText::Of(decl);
    tail.Append(reinterpret_cast<const char*>(&kept), sizeof kept);
    tail.Append(decl.data, decl.length);
    tail.Append(static_cast<char>(DeclEvent::kStateEnd));
    tail.Append('\0');
  }

  // At the brace that opens the body of the header gathered in the
  // machine: true when its alternatives have been reported, each under the
  // branches that give it; false when the header is reported as it stands.
  template <typename Machine>
  bool ReportAlternatives(Machine& machine) {
    if (!logging_) return false;
    if (overflowed_ || current_.failed() || current_.crowded) {
      conditions_.TooManyAlternatives(machine.cursor_.line);
      return false;
    }
    if (sinceClear_) return false;  // one alternative since a clear: the machine's text
    // One alternative, its own since a clear or since a group that began with
    // one alone: the machine's text.
    if (current_.count() == 1 && current_.At(0).choiceCount == 0 &&
        (innermostTracked_ == 0 || AllCleared(current_) || SavedIsOne(*groups_[innermostTracked_ - 1].tracking))) {
      return false;
    }
    // Those of the groups still open around the brace, up to a clear or a
    // group that began with one alternative alone, the machine's: from there
    // on the alternatives are gathered again.
    Alternatives& all = all_;
    all = current_;
    const DeclBuffer* originDecl = &baseDecl_;
    std::string_view originText = baseText_.view();
    for (std::size_t g = innermostTracked_; g != 0;) {
      const Tracking& tracking = *groups_[g - 1].tracking;
      if (AllCleared(all) || SavedIsOne(tracking)) {
        originDecl = &groups_[g - 1].start.decl;
        originText = groups_[g - 1].start.text.view();
        break;
      }
      wider_.Combine(tracking.saved, all, false);
      all.Swap(wider_);
      if (all.count() > kMostAlternatives || all.crowded) {
        conditions_.TooManyAlternatives(machine.cursor_.line);
        return false;
      }
      g = tracking.outer;
    }
    if (all.count() <= 1) return false;
    if (all.count() > kMostAlternatives) {
      conditions_.TooManyAlternatives(machine.cursor_.line);
      return false;
    }
    // The first alternative is the machine's own text; the others are
    // gathered again from where the header's alternatives began.
    const std::string_view own(machine.decl_.data, machine.decl_.length);
    bool allSame = true;
    for (std::size_t i = 1; i < all.count(); ++i) {
      Replay(*originDecl, originText, all.Log(all.At(i)), all.tail.view(), replayed_[i]);
      const DeclBuffer& decl = replayed_[i].decl;
      // An alternative that would not open a function leaves the header as it stands.
      if (decl.lost || decl.length == 0 || !decl.hasOpenParen || !decl.hasCloseParen || decl.hasAssignment) return false;
      if (std::string_view(decl.data, decl.length) != own) allSame = false;
    }
    if (allSame) return false;
    std::uint32_t ids[kMostAlternatives][kMostAlternatives];
    for (std::size_t i = 0; i < all.count(); ++i) {
      const Alternatives::Ref ref = all.At(i);
      if (ref.choiceCount > kMostAlternatives) {
        conditions_.TooManyAlternatives(machine.cursor_.line);
        return false;
      }
    }
    for (std::size_t i = 0; i < all.count(); ++i) {
      const Alternatives::Ref ref = all.At(i);
      for (std::size_t d = 0; d < ref.choiceCount; ++d) {
        // The same choices before it, the same group: the same group of the listing.
        ids[i][d] = 0;
        for (std::size_t j = 0; j < i && ids[i][d] == 0; ++j) {
          const Alternatives::Ref other = all.At(j);
          if (other.choiceCount <= d || all.ChoiceAt(other, d).group != all.ChoiceAt(ref, d).group) continue;
          bool samePrefix = true;
          for (std::size_t e = 0; e < d && samePrefix; ++e) {
            const Choice x = all.ChoiceAt(ref, e), y = all.ChoiceAt(other, e);
            samePrefix = x.group == y.group && x.branch == y.branch;
          }
          if (samePrefix) ids[i][d] = ids[j][d];
        }
        if (ids[i][d] == 0) ids[i][d] = kAlternativeIds + ++lastAlternativeId_;
      }
    }
    for (std::size_t i = 0; i < all.count(); ++i) {
      const Alternatives::Ref ref = all.At(i);
      for (std::size_t d = 0; d < ref.choiceCount; ++d) {
        const Choice choice = all.ChoiceAt(ref, d);
        const AlternativeGroup& group = alternativeGroups_[choice.group];
        conditions_.Open(ids[i][d], group.Directive(0), group.opensFalse);
        for (std::uint32_t b = 1; b <= choice.branch; ++b) conditions_.Branch(group.Directive(b));
      }
      if (i == 0) {
        machine.Report(machine.decl_.Text(), machine.decl_.length);
      } else {
        machine.Report(replayed_[i].decl.Text(), replayed_[i].decl.length);
      }
      for (std::size_t d = 0; d < ref.choiceCount; ++d) conditions_.Close();
    }
    return true;
  }

  template <typename Machine>
  void OnSkippedDirective(Machine& machine, Directive directive, std::size_t nesting) {
    if (Machine::KernelForm::kBulkReads) memo_.Note(machine.cursor_, machine.directiveStart_, directive, nesting);
  }

  template <typename Machine>
  void OnSkippedToEnd(Machine& machine, std::size_t nesting) {
    if (Machine::KernelForm::kBulkReads) memo_.NoteEnd(machine.cursor_, nesting);
  }

  template <typename Machine>
  bool OnDirective(Machine& machine, Directive directive) {
    if (directive != Directive::kOther) Materialise(machine);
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
        NoteDirective(directiveText_.view(), directive == Directive::kOpenFalse);
        if (directive == Directive::kOpenFalse) {
          // Its next branch, if any, is the first one read, from the same state.
          const Directive next = machine.SkipInactiveText(true);
          if (next == Directive::kBranch) {
            conditions_.Met(next, lastGroupId_, machine.directiveStart_, machine.directiveEnd_);
            conditions_.Branch(Text(machine, machine.directiveStart_, machine.directiveEnd_));
            NoteDirective(directiveText_.view(), false);
          } else if (next == Directive::kClose) {
            conditions_.Met(next, lastGroupId_, machine.directiveStart_, machine.directiveEnd_);
            CloseGroup(machine);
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
        BranchEnded(machine);
        conditions_.Branch(Text(machine, start, end));
        NoteDirective(directiveText_.view(), false);
        return !ReadLaterBranches(machine);
      case Directive::kClose:
        if (unreadGroups_ > 0) {
          conditions_.Met(directive, 0, start, end);
          --unreadGroups_;
          return true;
        }
        if (groups_.size() > groupsAroundBranch_) {
          conditions_.Met(directive, groups_.Top().id, start, end);
          BranchEnded(machine);
          CloseGroup(machine);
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
    Materialise(machine);
    Frame& frame = frames_.Top();
    // Groups that the branch left open end with it.
    while (groups_.size() > groupsAroundBranch_) {
      conditions_.Close();
      EndTracking(machine, false);
      groups_.Pop();
    }
    BranchEnded(machine);
    machine.cursor_ = frame.after;
    const std::uint32_t id = groups_[frame.group].id;
    if (frame.next == Directive::kBranch) {
      conditions_.Met(frame.next, id, frame.nextStart, frame.nextEnd);
      conditions_.Branch(Text(machine, frame.nextStart, frame.nextEnd));
      NoteDirective(directiveText_.view(), false);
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
      CloseGroup(machine);
    }
    machine.Separate(true);
    return true;
  }

  static constexpr std::uint32_t kAlternativeIds = 0x80000000u;  // group ids below, alternatives' from here

 private:
  // The first branch read of the innermost group has ended at the directive
  // of a further branch, just read. True when the later branches are being
  // read; false when, for want of memory, the rest of the group was skipped
  // as the dialog skips it.
  template <typename Machine>
  bool ReadLaterBranches(Machine& machine) {
    Frame* frame = frames_.Push();
    if (frame == nullptr) {
      if (groups_.Top().tracking != nullptr) groups_.Top().tracking->valid = false;  // its later branches unread
      if (machine.SkipInactiveText(false) == Directive::kClose) {
        conditions_.Met(Directive::kClose, groups_.Top().id, machine.directiveStart_, machine.directiveEnd_);
        CloseGroup(machine);
      }
      return false;
    }
    frame->group = groups_.size() - 1;
    Save(machine, frame->firstEnd);
    if (groups_.Top().tracking != nullptr) TakeFirst(*groups_.Top().tracking);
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
    if (known != nullptr &&
        (known->kind == Directive::kOther ? known->end == branchStart.length : known->end <= branchStart.length)) {
      // Where the skipper would stop, as it stopped there before.
      frame.next = known->kind;
      machine.cursor_.position = known->end;
      machine.cursor_.line = known->line;
      machine.cursor_.current = known->current;
      machine.cursor_.previous = known->previous;
      if (known->kind != Directive::kOther) {
        machine.directiveStart_ = known->start;
        machine.directiveEnd_ = known->end;
      }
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
    // A group that opens in a body is not one that a header's text is being
    // gathered across: the text after its endif is what its first branch
    // gives, whatever its branches do with the body.
    if (!machine.state_.inBody) {
      if (!Track(machine, *group)) Untracked(*group);
    } else if (logging_ && !JustCleared()) {
      if (Track(machine, *group)) {
        group->tracking->valid = false;
      } else {
        Untracked(*group);
      }
    } else {
      Untracked(*group);
    }
    return true;
  }

  // A group without a Tracking: how to give each later branch the header's
  // alternatives as they were at its start.
  void Untracked(Group& group) {
    group.overflowedBefore = overflowed_;
    if (!logging_) {
      group.before = Group::Before::kNotLogging;
    } else if (JustCleared()) {
      group.before = Group::Before::kJustCleared;
    } else {
      // Refused by Track: the header is listed as its first branches give it.
      group.before = Group::Before::kCrowded;
      current_.crowded = true;
    }
  }

  // Whether nothing but a clear has come since the alternatives began, in one.
  bool JustCleared() const { return current_.JustCleared() && !unlogged_; }

  // Once a text begins after a clear, what changes it goes unlogged until
  // a group's directive may make it more than one alternative (Materialise)
  // or the next clear: most headers and declarations meet neither. What
  // comes before, while the text is empty, is logged, since the fields
  // that survive a clear are gathered again from the origin with it.
  bool Unlogged(std::size_t length) {
    if (unlogged_) return true;
    if (sinceClear_ && length != 0) unlogged_ = true;
    return unlogged_;
  }

  // The alternatives are as they were at the start of `group`.
  bool AtStart(const Group& group) const {
    switch (group.before) {
      case Group::Before::kNotLogging:
        return !logging_;
      case Group::Before::kJustCleared:
        return logging_ && overflowed_ == group.overflowedBefore && JustCleared();
      case Group::Before::kCrowded:
        return logging_ && overflowed_ == group.overflowedBefore && current_.crowded;
    }
    return false;
  }

  void BackToStart(const Group& group) {
    switch (group.before) {
      case Group::Before::kNotLogging:
        if (logging_) EndAlternatives();
        break;
      case Group::Before::kJustCleared:
        logging_ = true;
        overflowed_ = group.overflowedBefore;
        current_.ResetToClear();
        break;
      case Group::Before::kCrowded:
        // What they hold no longer shows: only that there are too many.
        logging_ = true;
        overflowed_ = group.overflowedBefore;
        current_.Reset();
        current_.crowded = true;
        break;
    }
  }

  AlternativesCopy* Copy() {
    void* block = std::malloc(sizeof(AlternativesCopy));
    if (block == nullptr) return nullptr;
    AlternativesCopy* copy = new (block) AlternativesCopy();
    copy->logging = logging_;
    copy->overflowed = overflowed_;
    copy->baseDecl = baseDecl_;
    copy->baseText = baseText_;
    if (current_.crowded) {
      copy->current.Reset();
      copy->current.crowded = true;
    } else {
      copy->current = current_;
    }
    if (copy->baseText.failed() || copy->current.failed()) Group::Drop(copy);
    return copy;
  }

  void Paste(const AlternativesCopy& copy) {
    logging_ = copy.logging;
    overflowed_ = copy.overflowed;
    baseDecl_ = copy.baseDecl;
    baseText_ = copy.baseText;
    current_ = copy.current;
  }

  // The branch read of a group without a Tracking has ended.
  void UntrackedBranchEnded(Group& group) {
    if (!group.firstEnded) {
      group.firstEnded = true;
      if (!AtStart(group)) {
        group.firstEnd = Copy();
        if (group.firstEnd == nullptr) {
          overflowed_ = true;
        } else {
          // The groups that its alternatives choose from stay until they are taken again.
          group.pinnedBefore = pinnedGroups_;
          pinnedGroups_ = alternativeGroups_.size();
        }
      }
    }
    BackToStart(group);
  }

  // A group without a Tracking ends, after its endif when `closed`.
  void UntrackedEnded(Group& group, bool closed) {
    if (group.firstEnd == nullptr) {
      BackToStart(group);
      return;
    }
    pinnedGroups_ = group.pinnedBefore;
    if (closed) {
      Paste(*group.firstEnd);
    } else {
      BackToStart(group);
    }
    Group::Drop(group.firstEnd);
  }

  // The group may give the header being gathered one text per branch.
  template <typename Machine>
  bool Track(Machine& machine, Group& group) {
    // A header that has too many alternatives already, or too long a text
    // since its last clear, is listed as its first branches give it: its
    // further groups are read as ever, so that no header costs more than
    // its length.
    if (logging_ && (current_.crowded || current_.tail.size() > kMostLogBytes)) {
      current_.crowded = true;
      return false;
    }
    const bool fresh = !logging_;
    if (!logging_) {
      logging_ = true;
      baseDecl_ = machine.decl_;
      baseText_.Clear();
      baseText_.Append(machine.decl_.data, machine.decl_.length);
      current_.Reset();
    }
    // A Tracking that a closed group left is taken again, with its memory.
    Tracking* tracking = spareTrackings_;
    AlternativeGroup* alternativeGroup = alternativeGroups_.Push();
    if (alternativeGroup == nullptr) {
      overflowed_ = true;  // no memory for it: the header as its first branches give it
      return false;
    }
    if (tracking == nullptr) {
      void* block = std::malloc(sizeof(Tracking));
      if (block == nullptr) {
        alternativeGroups_.Pop();
        overflowed_ = true;
        return false;
      }
      tracking = new (block) Tracking();
    } else {
      spareTrackings_ = tracking->nextSpare;
      --spareCount_;
      tracking->results.Clear();
      tracking->first.Clear();
      tracking->branch = 0;
      tracking->firstDone = false;
      tracking->valid = true;
      tracking->crowded = false;
    }
    tracking->stashing = current_.count() == 1 && current_.At(0).choiceCount == 0 && !current_.crowded;
    tracking->alike = 0;
    tracking->firstPending = false;
    tracking->trivial = fresh || current_.OneFromClear();
    tracking->savedForm = fresh         ? Tracking::SavedForm::kEmpty
                          : JustCleared() ? Tracking::SavedForm::kCleared
                                          : Tracking::SavedForm::kCopy;
    if (tracking->savedForm != Tracking::SavedForm::kCopy) {
      tracking->saved.Clear();
    } else {
      // A copy, not an exchange: each open group keeps only what it holds,
      // not the room that current_ grew to.
      tracking->saved = current_;
      if (!tracking->trivial) current_.Reset();
    }
    tracking->group = static_cast<std::uint32_t>(alternativeGroups_.size() - 1);
    tracking->depth = machine.state_.depth;
    tracking->outer = innermostTracked_;
    group.tracking = tracking;
    innermostTracked_ = groups_.size();
    ++tracked_;
    return true;
  }

  // A directive line of the innermost group.
  void NoteDirective(std::string_view directive, bool opensFalse) {
    if (groups_.size() == 0 || groups_.Top().tracking == nullptr) return;
    Tracking& tracking = *groups_.Top().tracking;
    AlternativeGroup& group = alternativeGroups_[tracking.group];
    group.directives.Append(directive);
    group.directives.Append('\0');
    tracking.branch = group.count++;
    if (group.count == 1) group.opensFalse = opensFalse;
    std::size_t at = directive.empty() || directive[0] != '#' ? 0 : 1;
    while (at < directive.size() && IsBlank(directive[at])) ++at;
    if (directive.substr(at, 4) == "else" && (at + 4 == directive.size() || !IsWordChar(directive[at + 4]))) {
      group.hasElse = true;
    }
  }

  // The branch being read of the innermost group has ended: what it gave
  // the header, when it ends outside a body at the group's depth.
  template <typename Machine>
  void BranchEnded(Machine& machine) {
    if (groups_.size() == 0) return;
    if (groups_.Top().tracking == nullptr) {
      UntrackedBranchEnded(groups_.Top());
      return;
    }
    Tracking& tracking = *groups_.Top().tracking;
    if (!tracking.firstDone) {
      tracking.firstDone = true;
      if (tracking.trivial) {
        tracking.firstPending = true;
      } else {
        tracking.first = current_;
      }
    }
    if (current_.crowded) {
      tracking.valid = false;
      tracking.crowded = true;
    } else if (machine.state_.inBody || machine.state_.depth != tracking.depth) {
      tracking.valid = false;
    } else if (tracking.valid) {
      if (tracking.stashing) {
        const bool plain = current_.count() == 1 && current_.At(0).choiceCount == 0;
        const std::string_view text(machine.decl_.data, machine.decl_.length);
        if (plain && tracking.alike == 0) {
          tracking.firstEnd.Take(machine.decl_, text);
          tracking.alikeFrom = tracking.branch;
        }
        if (plain && tracking.alike < kMostResults && tracking.firstEnd.Matches(machine.decl_, text)) {
          ++tracking.alike;
          if (!tracking.firstPending) current_.Reset();
          return;
        }
        FlushAlike(tracking);
      }
      for (std::size_t i = 0; i < current_.count(); ++i) {
        tracking.results.Add(nullptr, {}, {}, true, Choice{tracking.group, tracking.branch}, &current_, current_.At(i),
                             current_.tail.view());
      }
      if (tracking.results.count() > kMostResults) {
        tracking.valid = false;
        tracking.crowded = true;
      }
    }
    if (!tracking.firstPending) current_.Reset();
  }

  static bool SavedIsOne(const Tracking& tracking) {
    return tracking.trivial || (tracking.saved.count() == 1 && tracking.saved.At(0).choiceCount == 0);
  }

  // `saved` written, for the ways that combine it.
  static void WriteSaved(Tracking& tracking) {
    if (!tracking.trivial) return;
    if (tracking.savedForm == Tracking::SavedForm::kCleared) {
      tracking.saved.ResetToClear();
    } else if (tracking.savedForm == Tracking::SavedForm::kEmpty) {
      tracking.saved.Reset();
    }
    tracking.trivial = false;
  }

  // The innermost group ends: the header's alternatives are those before
  // it with each of its branches', or, when a branch ended elsewhere, those
  // of its first branch alone.
  template <typename Machine>
  void EndTracking(Machine& machine, bool closed) {
    Tracking* tracking = groups_.Top().tracking;
    if (tracking == nullptr) {
      UntrackedEnded(groups_.Top(), closed);
      return;
    }
    Alternatives& next = next_;
    bool kept = false;  // current_ holds them already
    const bool read = closed && tracking->firstDone;
    // Every branch, and the text without them, ends as the first did.
    const bool alike = read && tracking->valid && tracking->stashing && SameWithout(*tracking);
    if (!read) {
      // Left open by a later branch, or only an "#if 0" branch: nothing read.
      WriteSaved(*tracking);
      next.Swap(tracking->saved);
    } else if (tracking->firstPending && (!tracking->valid || alike)) {
      // One branch read, which ended elsewhere or as the text without it:
      // current_ holds the first branch's, which are what `saved` with them gives.
      kept = true;
      if (tracking->crowded || current_.count() > kMostAlternatives) current_.crowded = true;
    } else if (alike && tracking->trivial) {
      next.Swap(tracking->first);
    } else if (alike) {
      // Every branch, and the text without them, ends as the first did: the
      // header goes on with one alternative, as combining would collapse them.
      Alternatives::Ref saved = tracking->saved.At(0);
      Alternatives::Ref first = tracking->first.At(0);
      saved.choiceCount = first.choiceCount = 0;
      next.Clear();
      next.Add(&tracking->saved, saved, tracking->saved.tail.view(), false, {}, &tracking->first, first,
               tracking->first.tail.view());
    } else if (tracking->valid) {
      TakeFirst(*tracking);
      WriteSaved(*tracking);
      if (tracking->stashing) FlushAlike(*tracking);
      AlternativeGroup& group = alternativeGroups_[tracking->group];
      if (!group.hasElse) {
        // The text without any branch of the group, under an "#else" of the listing's.
        group.directives.Append("#else");
        group.directives.Append('\0');
        tracking->results.Add(nullptr, {}, {}, true, Choice{tracking->group, group.count++}, nullptr, {}, {});
      }
      next.Combine(tracking->saved, tracking->results, tracking->results.count() == 1);
      const bool same = next.count() > 1 && AllSame(next, tracking->outer);
      if (next.count() > kMostAlternatives && !same) {
        next.Combine(tracking->saved, tracking->first, false);
        next.crowded = true;
      } else if (same) {
        Alternatives::Ref first = next.At(0);
        first.choiceCount = 0;
        one_.Clear();
        one_.Add(nullptr, {}, {}, false, {}, &next, first, next.tail.view());
        next.Swap(one_);
      }
    } else {
      WriteSaved(*tracking);
      next.Combine(tracking->saved, tracking->first, false);
      if (tracking->crowded || next.count() > kMostAlternatives) next.crowded = true;
    }
    if (!kept) current_.Swap(next);
    innermostTracked_ = tracking->outer;
    --tracked_;
    (void)machine;
    // Kept for the next group, a few of them: closing a deep nest keeps
    // none, since each would keep what its branches gave.
    if (spareCount_ < kMostSpares) {
      tracking->nextSpare = spareTrackings_;
      spareTrackings_ = tracking;
      ++spareCount_;
    } else {
      tracking->~Tracking();
      std::free(tracking);
    }
    groups_.Top().tracking = nullptr;
    if (tracked_ == 0 && current_.count() == 1 && current_.At(0).choiceCount == 0 && !current_.crowded) {
      EndAlternatives();
    }
  }

  // The first branch's alternatives out of current_, where they stayed.
  void TakeFirst(Tracking& tracking) {
    if (!tracking.firstPending) return;
    tracking.first = current_;
    tracking.firstPending = false;
    current_.Reset();
  }

  // The branches noted as ending like the first, as results: each with the
  // first one's events, which gather what its own would.
  void FlushAlike(Tracking& tracking) {
    tracking.stashing = false;
    // The branches read come one after another: only "#if 0" is never read.
    for (std::uint32_t i = 0; i < tracking.alike; ++i) {
      tracking.results.Add(nullptr, {}, {}, true, Choice{tracking.group, tracking.alikeFrom + i}, &tracking.first,
                           tracking.first.At(0), tracking.first.tail.view());
    }
    if (tracking.results.count() > kMostResults) {
      tracking.valid = false;
      tracking.crowded = true;
    }
  }

  // Whether the text without any branch of the innermost group ends as its
  // first branch did: it is one of its alternatives unless the group has an "#else".
  bool SameWithout(const Tracking& tracking) {
    if (tracking.alike == 0) return false;
    if (alternativeGroups_[tracking.group].hasElse) return true;
    const Snapshot& start = groups_.Top().start;
    return !start.text.failed() && tracking.firstEnd.Matches(start.decl, start.text.view());
  }

  // Whether each alternative gathers the same text from the origin of
  // `alternatives`: where the tracked group `outer` (index + 1) began, or
  // where the alternatives began.
  bool AllSame(const Alternatives& alternatives, std::size_t outer) {
    const DeclBuffer* decl = &baseDecl_;
    std::string_view text = baseText_.view();
    if (outer != 0) {
      const Snapshot& start = groups_[outer - 1].start;
      decl = &start.decl;
      text = start.text.view();
    }
    Replay(*decl, text, alternatives.Log(alternatives.At(0)), alternatives.tail.view(), replayed_[0]);
    for (std::size_t i = 1; i < alternatives.count(); ++i) {
      Replay(*decl, text, alternatives.Log(alternatives.At(i)), alternatives.tail.view(), replayed_[1]);
      if (!SameState(replayed_[0].decl, replayed_[1].decl)) return false;
    }
    return true;
  }

  static bool AllCleared(const Alternatives& alternatives) {
    if (Alternatives::StartsWithClear(alternatives.tail.view())) return true;
    for (std::size_t i = 0; i < alternatives.count(); ++i) {
      if (!Alternatives::StartsWithClear(alternatives.Log(alternatives.At(i)))) return false;
    }
    return true;
  }

  struct Replayed {
    DeclBuffer decl;
    ByteBlock block;
  };

  // The declaration text that `first` then `second` gather from `origin`.
  void Replay(const DeclBuffer& origin, std::string_view text, std::string_view first, std::string_view second,
              Replayed& out) {
    const unsigned char* const source = source_;
    out.block.Clear();
    out.decl = origin;
    out.decl.data = nullptr;
    out.decl.length = 0;
    out.decl.capacity = 0;
    if (!out.block.Reserve(2 * text.size() + DeclBuffer::kInitialCapacity)) {
      out.decl.lost = true;
      return;
    }
    out.decl.data = out.block.data();
    out.decl.capacity = out.block.capacity();
    if (!text.empty()) std::memcpy(out.decl.data, text.data(), text.size());
    out.decl.length = text.size();
    std::int32_t lines = 0;
    for (const std::string_view log : {first, second}) {
      for (std::size_t at = 0; at + 1 < log.size(); at += EventSize(log.data() + at)) {
        const unsigned char byte = static_cast<unsigned char>(log[at + 1]);
        switch (static_cast<DeclEvent>(log[at])) {
          case DeclEvent::kRange: {
            std::uint64_t range[2];
            std::memcpy(range, log.data() + at + 2, sizeof range);
            for (std::size_t i = static_cast<std::size_t>(range[0]); i < static_cast<std::size_t>(range[1]); ++i) {
              out.decl.MakeRoom(1, out.block);
              out.decl.Gather(source[i], lines);
            }
            break;
          }
          case DeclEvent::kRangeEnd:
          case DeclEvent::kStateEnd:
            break;
          case DeclEvent::kState: {
            KeptText kept;
            std::memcpy(&kept, log.data() + at + 2, sizeof kept);
            const auto length = static_cast<std::size_t>(kept.length);
            if (!out.block.Reserve(2 * length + DeclBuffer::kInitialCapacity)) {
              out.decl.lost = true;
              return;
            }
            kept.To(out.decl);
            out.decl.data = out.block.data();
            out.decl.capacity = out.block.capacity();
            if (length != 0) std::memcpy(out.decl.data, log.data() + at + 2 + sizeof kept, length);
            break;
          }
          case DeclEvent::kGather:
            out.decl.MakeRoom(1, out.block);
            out.decl.Gather(byte, lines);
            break;
          case DeclEvent::kLiteral:
            out.decl.MakeRoom(1, out.block);
            out.decl.AppendRaw(byte);
            break;
          case DeclEvent::kSeparate:
            out.decl.Separate(byte != 0);
            break;
          case DeclEvent::kNotEmpty:
            out.decl.lineEmpty = false;
            break;
          case DeclEvent::kClear:
            out.decl.Clear();
            break;
        }
      }
    }
  }

  void EndAlternatives() {
    logging_ = false;
    sinceClear_ = unlogged_ = false;
    overflowed_ = false;
    current_.Reset();
    if (tracked_ == 0) {
      while (alternativeGroups_.size() > pinnedGroups_) alternativeGroups_.Pop();
    }
  }

  template <typename Machine>
  void CloseGroup(Machine& machine) {
    conditions_.Close();
    EndTracking(machine, true);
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
    if (snapshot.text.failed()) {
      machine.decl_.Become(snapshot.decl, std::string_view(), machine.block_);
      machine.decl_.lost = true;
    } else {
      machine.decl_.Become(snapshot.decl, snapshot.text.view(), machine.block_);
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
  // The alternatives of the header being gathered, while groups that may
  // give it more than one are open or have given it more than one.
  bool logging_ = false;
  // One alternative since the last clear, no group's directive since
  // (`sinceClear_`); its text begun and unlogged (`unlogged_`).
  bool sinceClear_ = false;
  bool unlogged_ = false;
  bool overflowed_ = false;  // more than kMostAlternatives: the header as its first branches give it
  DeclBuffer baseDecl_;      // where they began, its text in baseText_
  ByteBlock baseText_;
  Alternatives current_;     // since the innermost tracked group's start, or since they began
  std::size_t tracked_ = 0;  // open groups with a Tracking
  std::size_t innermostTracked_ = 0;  // its index among the open groups + 1, 0 for none
  Stack<AlternativeGroup> alternativeGroups_;
  std::size_t pinnedGroups_ = 0;  // those that a first branch's alternatives, kept, choose from
  std::uint32_t lastAlternativeId_ = 0;
  Replayed replayed_[kMostResults + 2];
  const unsigned char* source_ = nullptr;  // the text that kRange events lie in
  Alternatives all_, wider_, next_, one_;   // kept for their memory
  Tracking* spareTrackings_ = nullptr;      // closed groups', to be taken again
  std::size_t spareCount_ = 0;
  static constexpr std::size_t kMostSpares = 64;
  ByteBlock scratch_;
};

}  // namespace
}  // namespace declex::machine

#endif  // DECLEX_EVERY_BRANCH_H_
