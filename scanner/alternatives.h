// The header alternatives of the every-branch reading: what a header's
// text is in each combination of the branches of the conditional groups
// that open and close while it is gathered. The machine's feed (feed.h)
// of what changed the text is kept per alternative; a tracked group
// combines its branches' alternatives at its endif; at the brace each
// alternative is gathered again (Replay) and reported under the branches
// that give it, unless they all give the same text. A header with more
// than kMostAlternatives, whose feed since its last clear runs past
// kMostLogBytes, or that more than kMostTrackedGroups tracked groups hold
// open, is crowded: reported as its first branches give it.
//
// The walker (every_branch.h) tells it each group that opens (OpenGroup),
// each directive line of the innermost group (NoteBranch), each branch
// read that ends (EndBranch), the start of a group's later branches
// (BeginLaterBranches) and each group that ends (EndGroup).
//
// The shortcuts, each off when kShortcuts is false (the model path, so that
// the fuzz differential compares them with the plain way):
//   stashing   branches that end as the first did are only counted
//              (`alike`), not combined
//   trivial    a group that opens with the header just begun or one
//              alternative from a clear lets its first branch go on in
//              current_, `saved` unwritten (`savedForm`) and the first
//              branch's alternatives left there (`firstPending`)
//   unlogged   a text begun after a clear goes unlogged until a group's
//              directive, then is kept whole (Materialise)
// Part of a path's build.
#ifndef DECLEX_ALTERNATIVES_H_
#define DECLEX_ALTERNATIVES_H_

#include "feed.h"
#include "pool.h"
#include "state_machine.h"

namespace declex::machine {
namespace {

// A header's alternatives, when conditional groups open and close while
// its text is gathered: each is a list of choices (a group and one of its
// branches) and the feed (feed.h) that gathers its text from an origin,
// kept from the last clear on, since what came before a clear no longer
// shows; `tail`, the feed since, is shared by every alternative.
struct Choice {
  std::uint32_t group;   // among EveryBranch's alternative groups
  std::uint32_t branch;  // the index of its directive
};

class Alternatives {
 public:
  struct Ref {
    std::size_t choicesAt, choiceCount, logAt, logLength;
  };

  // What Add builds an alternative in: one for all, kept for its memory.
  struct Scratch {
    Vector<Choice> choices;
    ByteBlock log;
  };

  Alternatives() = default;
  Alternatives(const Alternatives& other) { *this = other; }
  // The alternatives alone: the scratch blocks are Add's own. A failure
  // stays, here as wherever they go: memory that could not be had for them
  // ends the reading, and until then nothing may take them for whole.
  Alternatives& operator=(const Alternatives& other) {
    if (this == &other) return *this;
    const bool failedBefore = failed() || other.failed();
    refs_.CopyFrom(other.refs_);
    choices_.CopyFrom(other.choices_);
    logs_ = other.logs_;
    tail = other.tail;
    crowded = other.crowded;
    failed_ = failedBefore || failed();
    return *this;
  }
  // Exchanges two lists of alternatives, memory and all: moving them costs no copy.
  void Swap(Alternatives& other) {
    refs_.Swap(other.refs_);
    choices_.Swap(other.choices_);
    logs_.Swap(other.logs_);
    tail.Swap(other.tail);
    std::swap(crowded, other.crowded);
    std::swap(failed_, other.failed_);
  }

  std::size_t count() const { return refs_.size(); }
  Ref At(std::size_t i) const { return i < refs_.size() ? refs_[i] : Ref{0, 0, 0, 0}; }
  // A copy that memory cut short holds Refs past its blocks: they read as nothing.
  Choice ChoiceAt(const Ref& ref, std::size_t i) const {
    return ref.choicesAt + i < choices_.size() ? choices_[ref.choicesAt + i] : Choice{0, 0};
  }
  std::string_view Log(const Ref& ref) const {
    if (ref.logLength == 0 || ref.logAt + ref.logLength > logs_.size()) return std::string_view();
    return std::string_view(logs_.data() + ref.logAt, ref.logLength);
  }
  bool failed() const { return failed_ || refs_.failed() || choices_.failed() || logs_.failed() || tail.failed(); }

  // No alternative at all.
  void Clear() {
    failed_ = failed();
    crowded = false;
    refs_.Clear();
    choices_.Clear();
    logs_.Clear();
    tail.Clear();
  }

  // One alternative that holds no choice and nothing since the origin.
  void Reset() {
    Clear();
    refs_.Add(Ref{0, 0, 0, 0});
  }
  // Whether nothing but a clear has come since the origin, in one alternative.
  bool JustCleared() const {
    return !crowded && count() == 1 && At(0).choiceCount == 0 && At(0).logLength == 0 && tail.size() == 2 &&
           tail.data()[0] == static_cast<char>(DeclEvent::kClear);
  }
  // The fields that the clear kept, when JustCleared.
  unsigned char ClearedFieldsKept() const { return static_cast<unsigned char>(tail.data()[1]); }
  // One alternative whose events begin with a clear: it gathers the same
  // from any origin, and whatever is added to it after one does too.
  bool OneFromClear() const {
    if (crowded || count() != 1 || At(0).choiceCount != 0) return false;
    const std::string_view log = Log(At(0));
    return StartsWithClear(log.empty() ? tail.view() : log);
  }
  // Every alternative's events begin with a clear.
  bool AllCleared() const {
    if (StartsWithClear(tail.view())) return true;
    for (std::size_t i = 0; i < count(); ++i) {
      if (!StartsWithClear(Log(At(i)))) return false;
    }
    return true;
  }
  // The same after a clear, which every alternative then shares.
  void ResetToClear(unsigned char fields) {
    Reset();
    tail.Append(static_cast<char>(DeclEvent::kClear));
    tail.Append(static_cast<char>(fields));
  }

  // An alternative: `outer`'s alternative `outerRef` and its events
  // `outerTail`, then `choice` (with `withChoice`), then `inner`'s
  // alternative `innerRef` and its events `innerTail`. The events are kept
  // from their last clear; the outer choices go when the inner events hold a
  // clear. An alternative that is there already is not added again.
  void Add(const Alternatives* outer, Ref outerRef, std::string_view outerTail, bool withChoice, Choice choice,
           const Alternatives* inner, Ref innerRef, std::string_view innerTail,
           Scratch& scratch) {
    if (failed() || (outer != nullptr && outer->failed()) || (inner != nullptr && inner->failed())) {
      failed_ = true;
      return;
    }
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
    Vector<Choice>& choices = scratch.choices;
    choices.Clear();
    if (outer != nullptr && !cleared) choices.Append(outer->choices_.data() + outerRef.choicesAt, outerRef.choiceCount);
    if (withChoice) choices.Add(choice);
    if (inner != nullptr) choices.Append(inner->choices_.data() + innerRef.choicesAt, innerRef.choiceCount);
    ByteBlock& log = scratch.log;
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
    if (choices.failed() || log.failed()) {
      failed_ = true;
      return;
    }
    for (std::size_t i = 0; i < count(); ++i) {
      const Ref known = At(i);
      if (known.choiceCount == choices.size() && Log(known) == log.view() &&
          (choices.size() == 0 ||
           std::memcmp(choices_.data() + known.choicesAt, choices.data(), choices.size() * sizeof(Choice)) == 0)) {
        return;
      }
    }
    // All three or none, so that every Ref lies inside its blocks.
    const Ref ref = {choices_.size(), choices.size(), logs_.size(), log.size()};
    logs_.Append(log.data(), log.size());
    if (logs_.failed() || !choices_.Append(choices.data(), choices.size()) || !refs_.Add(ref)) {
      choices_.Truncate(ref.choicesAt);
      logs_.Truncate(ref.logAt);
      failed_ = true;
    }
  }

  // Every combination of `outer`'s alternatives with `inner`'s, the inner
  // ones without their first choice when `dropFirst`.
  void Combine(const Alternatives& outer, const Alternatives& inner, bool dropFirst, Scratch& scratch) {
    failed_ = failed() || outer.failed() || inner.failed();
    if (failed_) return;
    Clear();
    crowded = outer.crowded || inner.crowded;
    for (std::size_t o = 0; o < outer.count(); ++o) {
      for (std::size_t i = 0; i < inner.count(); ++i) {
        Ref ref = inner.At(i);
        if (dropFirst && ref.choiceCount > 0) {
          ++ref.choicesAt;
          --ref.choiceCount;
        }
        Add(&outer, outer.At(o), outer.tail.view(), false, {}, &inner, ref, inner.tail.view(), scratch);
      }
    }
  }

  ByteBlock tail;  // the feed since, shared by every alternative
  bool crowded = false;  // more than were kept: the header as its first branches give it

 private:
  Vector<Ref> refs_;
  Vector<Choice> choices_;
  ByteBlock logs_;
  bool failed_ = false;  // an alternative could not be kept
};

// A declaration text kept to be compared with others as GathersAlike does.
struct EndState {
  ByteBlock text;
  DeclFields fields = {};

  void Keep(const DeclBuffer& decl) {
    text.Clear();
    text.Append(decl.View());
    fields = decl;
  }
  bool Matches(std::string_view otherText, const DeclFields& other) const {
    return GathersAlike(text.view(), fields, otherText, other);
  }
};

// A group that opened outside a body, whose branches may each give a
// header its own text.
// What a tracked group's branches gave, from the end of its first branch
// read on: a group that never gets there (most of a deep nest) costs none.
struct BranchResults {
  Alternatives results;  // each branch's, its own choice first
  Alternatives first;    // the first branch read's, as they were at its end
  EndState firstEnd;     // see Tracking::stashing
  void Reset() {
    results.Clear();
    first.Clear();
  }
};

struct Tracking {
  Alternatives saved;    // the header's alternatives at the group's start
  BranchResults* branches = nullptr;  // once its first branch read has ended
  std::uint32_t group = 0;
  std::uint32_t branch = 0;     // the directive of the branch being read
  std::size_t outer = 0;        // the enclosing tracked group's index + 1, 0 for none
  bool firstDone = false;
  bool valid = true;            // every branch so far ended outside a body at its depth
  bool crowded = false;         // more branches gave it alternatives than are kept
  std::int32_t depth = 0;
  bool outside = false;  // opened outside a body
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
  unsigned char cleared = 0;  // kCleared: the clear's fields (ClearedFields)
  bool firstPending = false;
  std::uint32_t alikeFrom = 0;
  std::uint32_t alike = 0;
  bool firstFromClear = false;  // the first branch's events began with a clear

  // The header had one alternative, choosing nothing, at the group's start.
  bool SavedIsOne() const { return trivial || (saved.count() == 1 && saved.At(0).choiceCount == 0); }
  // `saved` written, for the ways that combine it.
  void WriteSaved() {
    if (!trivial) return;
    if (savedForm == SavedForm::kCleared) {
      saved.ResetToClear(cleared);
    } else if (savedForm == SavedForm::kEmpty) {
      saved.Reset();
    }
    trivial = false;
  }

  // Taken again for another group.
  void Reset() {
    branches = nullptr;
    branch = 0;
    firstDone = false;
    valid = true;
    crowded = false;
  }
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
  DeclFields baseDecl;
  ByteBlock baseText;
  Alternatives current;
  void Reset() {}  // every field is set when it is taken
};

// An open group as the header's alternatives see it: where it began (the
// walker's snapshot), and a Tracking when it may give the header one text
// per branch. A group without one gives the header nothing of its own: each
// later branch reads from the alternatives as they were at its start
// (`before`), and after it they are as its first branch left them, in
// `firstBranchCopy` when that is not how they began.
struct GroupAlternatives {
  // How the header's alternatives stood at the start of a group without a
  // Tracking: none, just cleared in a body, or too many to be kept, which
  // lists the header as its first branches give it.
  enum class Before : unsigned char { kNotLogging, kJustCleared, kCrowded };

  const Snapshot* start = nullptr;
  Tracking* tracking = nullptr;
  Before before = Before::kNotLogging;
  unsigned char cleared = 0;  // kJustCleared: the clear's fields (ClearedFields)
  bool firstEnded = false;
  std::size_t pinnedBefore = 0;
  AlternativesCopy* firstBranchCopy = nullptr;

  void Reset() { *this = GroupAlternatives(); }
};

// The caps of a header's alternatives.
constexpr std::size_t kMostAlternatives = 16;
// What one group's branches may give before their sameness is known.
constexpr std::size_t kMostResults = 64;
constexpr std::size_t kMostLogBytes = 1 << 16;
// Deeper than C promises that conditionals nest (63 levels): a group that
// opens outside a body inside as many tracked ones that did is not tracked,
// so that the groups a text leaves open cost no more than the walker's
// records. Groups in bodies are not counted: whether one is tracked there
// depends on the shortcuts, and the cap must not.
constexpr std::size_t kMostTrackedGroups = 64;
constexpr std::uint32_t kAlternativeIds = 0x80000000u;  // group ids below, alternatives' from here

template <bool kShortcuts>
class HeaderAlternatives {
 public:
  explicit HeaderAlternatives(Conditions& conditions) : conditions_(conditions) { current_.Reset(); }
  HeaderAlternatives(const HeaderAlternatives&) = delete;
  HeaderAlternatives& operator=(const HeaderAlternatives&) = delete;

  // Memory for them could not be had: the reading gives up.
  bool failed() const {
    return failed_ || current_.failed() || baseText_.failed() || scratch_.failed() || groups_.failed() ||
           all_.failed() || wider_.failed() || next_.failed() || one_.failed();
  }

  // A group opens, the machine's state at its directive saved in `start`.
  // A group that opens in a body is not one that a header's text is being
  // gathered across: the text after its endif is what its first branch
  // gives, whatever its branches do with the body.
  template <typename Machine>
  void OpenGroup(Machine& machine, const Snapshot& start) {
    GroupAlternatives* group = groups_.Push();
    if (group == nullptr) {
      failed_ = true;
      return;
    }
    group->start = &start;
    if (!machine.scanState().inBody) {
      if (!Track(machine, *group)) Untracked(*group);
    } else if (logging_ && !OnlyAClear()) {
      if (Track(machine, *group)) {
        group->tracking->valid = false;
      } else {
        Untracked(*group);
      }
    } else {
      Untracked(*group);
    }
  }
  // A directive line of the innermost group, normalised.
  void NoteBranch(std::string_view directive, bool opensFalse) { NoteDirective(directive, opensFalse); }
  // The branch being read of the innermost group has ended.
  template <typename Machine>
  void EndBranch(Machine& machine) {
    BranchEnded(machine);
  }
  // The innermost group's first branch has ended and its later ones are read.
  void BeginLaterBranches() {
    if (groups_.Top().tracking != nullptr) KeepFirst(*groups_.Top().tracking);
  }
  // The innermost group ends, after its endif when `closed`.
  template <typename Machine>
  void EndGroup(Machine& machine, bool closed) {
    EndTracking(machine, closed);
    groups_.Pop();
    if (!closed) detached_ = true;
  }

  // A run of the text gathered at once, from `before` (of whose text only
  // the last character is there), leaving `length` characters; with
  // `dropped`, an empty line dropped the text somewhere in it, found again here.
  void LogRange(const unsigned char* text, std::size_t from, std::size_t to, const DeclBuffer& before, bool dropped,
                std::size_t length) {
    if (!logging_) return;
    source_ = text;
    std::size_t start = from;
    if (dropped && !GatherAgain(scratch_, before, text, from, to, [](std::size_t, std::int32_t) {},
                                [&](std::size_t at, bool blankLast) {
                                  AddRange(start, at, length);
                                  Log(DeclEvent::kClear, ClearedFields(blankLast, false, false), 0);
                                  start = at;
                                })) {
      failed_ = true;
      return;
    }
    AddRange(start, to, length);
  }

  bool logging() const { return logging_; }
  // Whether a run gathered now is logged: not while the text since a clear goes unlogged.
  bool LogsRuns() const { return logging_ && !unlogged_; }
  // A run that was not logged dropped the text, leaving `length`
  // characters, which the character that dropped it begins: a clear, then
  // a text unlogged again.
  void DroppedUnlogged(std::size_t length) {
    if (!logging_) return;
    // The text after it goes unlogged, and is kept whole at its end.
    Log(DeclEvent::kClear, ClearedFields(false, false, false), 0);
    Unlogged(length);
  }

  void AddRange(std::size_t from, std::size_t to, std::size_t length) {
    if (from == to || !logging_ || Unlogged(length)) return;
    AppendRange(current_.tail, from, to);
  }

  // What changed the declaration text, leaving `length` characters.
  void Log(DeclEvent event, unsigned char byte, std::size_t length) {
    if (!logging_) return;
    if (event == DeclEvent::kClear) {
      // A clear leaves every alternative the same.
      if (!OnlyAClear()) {
        if (tracked_ == 0) {
          EndAlternatives();
          return;
        }
        current_.ResetToClear(byte);
      } else {
        current_.tail.data()[1] = static_cast<char>(byte);
      }
      sinceClear_ = true;
      unlogged_ = false;
      return;
    }
    if (Unlogged(length)) return;
    AppendEvent(current_.tail, static_cast<char>(event), static_cast<char>(byte));
  }

  // Ends the stretch since a clear: when its text was left unlogged, the
  // alternative is the machine's text as it stands, kept whole.
  template <typename Machine>
  void Materialise(const Machine& machine) {
    if (!sinceClear_) return;
    sinceClear_ = false;
    if (!unlogged_) return;
    unlogged_ = false;
    AppendKept(current_.tail, machine.decl());
  }

  // At the brace that opens the body of the header gathered in the
  // machine: true when its alternatives have been reported, each under the
  // branches that give it; false when the header is reported as it stands.
  template <typename Machine>
  bool ReportAlternatives(Machine& machine) {
    if (!logging_) return false;
    if (current_.crowded) {
      conditions_.TooManyAlternatives(machine.HeaderLine());
      return false;
    }
    if (sinceClear_) return false;  // one alternative since a clear: the machine's text
    // One alternative, its own since a clear or since a group that began with
    // one alone: the machine's text.
    if (current_.count() == 1 && current_.At(0).choiceCount == 0 &&
        (innermostTracked_ == 0 || current_.AllCleared() || groups_[innermostTracked_ - 1].tracking->SavedIsOne())) {
      return false;
    }
    // Those of the groups still open around the brace, up to a clear or a
    // group that began with one alternative alone, the machine's: from there
    // on the alternatives are gathered again.
    Alternatives& all = all_;
    all = current_;
    const DeclFields* originDecl = &baseDecl_;
    std::string_view originText = baseText_.view();
    for (std::size_t g = innermostTracked_; g != 0;) {
      const Tracking& tracking = *groups_[g - 1].tracking;
      if (all.AllCleared() || tracking.SavedIsOne()) {
        originDecl = &groups_[g - 1].start->decl;
        originText = groups_[g - 1].start->text.view();
        if (groups_[g - 1].start->text.failed()) failed_ = true;
        break;
      }
      wider_.Combine(tracking.saved, all, false, addScratch_);
      all.Swap(wider_);
      if (all.count() > kMostAlternatives || all.crowded) {
        conditions_.TooManyAlternatives(machine.HeaderLine());
        return false;
      }
      g = tracking.outer;
    }
    if (all.count() <= 1) return false;
    if (all.count() > kMostAlternatives) {
      conditions_.TooManyAlternatives(machine.HeaderLine());
      return false;
    }
    // A feed that memory cut short cannot be gathered again.
    if (failed()) return false;
    // The first alternative is the machine's own text; the others are
    // gathered again from where the header's alternatives began.
    const std::string_view own = machine.decl().View();
    bool allSame = true;
    for (std::size_t i = 1; i < all.count(); ++i) {
      if (!Replay(*originDecl, originText, all.Log(all.At(i)), all.tail.view(), source_, replayed_[i])) {
        failed_ = true;
        return false;
      }
      const DeclBuffer& decl = replayed_[i].decl;
      // One that opens no body, or a kept text that a literal followed (not to be read again), leaves the header.
      if ((decl.keptLength != 0 && decl.literal) ||
          (IsKeptOldStyle(decl) ? PrototypeOf(decl.View()) == nullptr : !OpensBody(decl))) {
        return false;
      }
      if (std::string_view(decl.data, decl.length) != own) allSame = false;
    }
    if (allSame) return false;
    // What is reported must be whole.
    if (failed()) return false;
    std::uint32_t ids[kMostAlternatives][kMostAlternatives];
    for (std::size_t i = 0; i < all.count(); ++i) {
      const Alternatives::Ref ref = all.At(i);
      if (ref.choiceCount > kMostAlternatives) {
        conditions_.TooManyAlternatives(machine.HeaderLine());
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
        machine.ReportDecl();
      } else if (IsKeptOldStyle(replayed_[i].decl)) {
        const char* prototype = PrototypeOf(replayed_[i].decl.View());
        if (prototype != nullptr) machine.Report(prototype, std::strlen(prototype));
      } else {
        // After a kept old-style text, what follows its last semicolon: it ends where the text does.
        const std::string_view tail = TextAfterKept(replayed_[i].decl.View());
        replayed_[i].decl.Text();
        machine.Report(tail.data(), tail.size());
      }
      for (std::size_t d = 0; d < ref.choiceCount; ++d) conditions_.Close();
    }
    return true;
  }

 private:
  // A group without a Tracking: how to give each later branch the header's
  // alternatives as they were at its start.
  void Untracked(GroupAlternatives& group) {
    if (!logging_) {
      group.before = GroupAlternatives::Before::kNotLogging;
    } else if (OnlyAClear()) {
      group.before = GroupAlternatives::Before::kJustCleared;
      group.cleared = current_.ClearedFieldsKept();
    } else {
      // Refused by Track: the header is listed as its first branches give it.
      group.before = GroupAlternatives::Before::kCrowded;
      current_.crowded = true;
    }
  }

  // The prototype of a kept old-style text; memory run out fails the alternatives.
  const char* PrototypeOf(std::string_view kept) {
    const char* prototype = PrototypeOfKept(promoter_, kept);
    if (promoter_.failed()) failed_ = true;
    return prototype;
  }

  // Whether nothing but a clear has come since the alternatives began, in one.
  bool OnlyAClear() const { return current_.JustCleared() && !unlogged_; }

  // Once a text begins after a clear, what changes it goes unlogged until
  // a group's directive may make it more than one alternative (Materialise)
  // or the next clear: most headers and declarations meet neither. What
  // comes before, while the text is empty, is logged, since the fields
  // that survive a clear are gathered again from the origin with it.
  bool Unlogged(std::size_t length) {
    if constexpr (!kShortcuts) return false;
    if (unlogged_) return true;
    if (sinceClear_ && length != 0) unlogged_ = true;
    return unlogged_;
  }

  // The alternatives are as they were at the start of `group`.
  bool AtStart(const GroupAlternatives& group) const {
    switch (group.before) {
      case GroupAlternatives::Before::kNotLogging:
        return !logging_;
      case GroupAlternatives::Before::kJustCleared:
        return logging_ && OnlyAClear() && current_.ClearedFieldsKept() == group.cleared;
      case GroupAlternatives::Before::kCrowded:
        return logging_ && current_.crowded;
    }
    return false;
  }

  void BackToStart(const GroupAlternatives& group) {
    switch (group.before) {
      case GroupAlternatives::Before::kNotLogging:
        if (logging_) EndAlternatives();
        break;
      case GroupAlternatives::Before::kJustCleared:
        logging_ = true;
        current_.ResetToClear(group.cleared);
        break;
      case GroupAlternatives::Before::kCrowded:
        // What they hold no longer shows: only that there are too many.
        logging_ = true;
        current_.Reset();
        current_.crowded = true;
        break;
    }
  }

  // The alternatives as they stand, on top of the copies; null when memory fails.
  AlternativesCopy* Copy() {
    AlternativesCopy* copy = copies_.Push();
    if (copy == nullptr) return nullptr;
    copy->logging = logging_;
    copy->baseDecl = baseDecl_;
    copy->baseText = baseText_;
    if (current_.crowded) {
      copy->current.Reset();
      copy->current.crowded = true;
    } else {
      copy->current = current_;
    }
    if (copy->baseText.failed() || copy->current.failed()) {
      copies_.Pop();
      return nullptr;
    }
    return copy;
  }

  void Paste(const AlternativesCopy& copy) {
    logging_ = copy.logging;
    baseDecl_ = copy.baseDecl;
    baseText_ = copy.baseText;
    current_ = copy.current;
  }

  // The branch read of a group without a Tracking has ended.
  void UntrackedBranchEnded(GroupAlternatives& group) {
    if (!group.firstEnded) {
      group.firstEnded = true;
      if (!AtStart(group)) {
        group.firstBranchCopy = Copy();
        if (group.firstBranchCopy == nullptr) {
          failed_ = true;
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
  void UntrackedEnded(GroupAlternatives& group, bool closed) {
    if (group.firstBranchCopy == nullptr) {
      BackToStart(group);
      return;
    }
    pinnedGroups_ = group.pinnedBefore;
    if (closed) {
      Paste(*group.firstBranchCopy);
    } else {
      BackToStart(group);
    }
    // Copies are taken and given back as their groups nest.
    copies_.Pop();
    group.firstBranchCopy = nullptr;
  }

  // The group may give the header being gathered one text per branch.
  template <typename Machine>
  bool Track(Machine& machine, GroupAlternatives& group) {
    // A header that has too many alternatives already, too long a text
    // since its last clear, or too many tracked groups around it, is listed
    // as its first branches give it: its further groups are read as ever,
    // so that no header costs more than its length.
    const bool outside = !machine.scanState().inBody;
    if (logging_ && (current_.crowded || current_.tail.size() > kMostLogBytes ||
                     (outside && trackedOutside_ >= kMostTrackedGroups))) {
      current_.crowded = true;
      return false;
    }
    const bool fresh = !logging_;
    if (!logging_) {
      logging_ = true;
      baseDecl_ = machine.decl();
      baseText_.Clear();
      baseText_.Append(machine.decl().View());
      current_.Reset();
    }
    // Trackings are taken and given back as their groups nest; one given
    // back is taken again with its memory.
    AlternativeGroup* alternativeGroup = alternativeGroups_.Push();
    Tracking* tracking = alternativeGroup != nullptr ? trackings_.Push() : nullptr;
    if (tracking == nullptr) {
      if (alternativeGroup != nullptr) alternativeGroups_.Pop();
      failed_ = true;
      return false;
    }
    tracking->stashing = kShortcuts && current_.count() == 1 && current_.At(0).choiceCount == 0 && !current_.crowded;
    tracking->alike = 0;
    tracking->firstPending = false;
    tracking->trivial = kShortcuts && (fresh || current_.OneFromClear());
    tracking->savedForm = !kShortcuts   ? Tracking::SavedForm::kCopy
                          : fresh         ? Tracking::SavedForm::kEmpty
                          : OnlyAClear() ? Tracking::SavedForm::kCleared
                                          : Tracking::SavedForm::kCopy;
    if (tracking->savedForm == Tracking::SavedForm::kCleared) tracking->cleared = current_.ClearedFieldsKept();
    if (tracking->savedForm != Tracking::SavedForm::kCopy) {
      tracking->saved.Clear();
    } else {
      // A copy, not an exchange: each open group keeps only what it holds,
      // not the room that current_ grew to.
      tracking->saved = current_;
      if (!tracking->trivial) current_.Reset();
    }
    tracking->group = static_cast<std::uint32_t>(alternativeGroups_.size() - 1);
    tracking->depth = machine.scanState().depth;
    tracking->outer = innermostTracked_;
    group.tracking = tracking;
    innermostTracked_ = groups_.size();
    ++tracked_;
    tracking->outside = outside;
    if (outside) ++trackedOutside_;
    return true;
  }

  // A directive line of the innermost group.
  void NoteDirective(std::string_view directive, bool opensFalse) {
    if (groups_.size() == 0 || groups_.Top().tracking == nullptr) return;
    Tracking& tracking = *groups_.Top().tracking;
    AlternativeGroup& group = alternativeGroups_[tracking.group];
    group.directives.Append(directive);
    group.directives.Append('\0');
    if (group.directives.failed()) failed_ = true;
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
    const bool detached = detached_;
    detached_ = false;
    if (groups_.size() == 0) return;
    if (groups_.Top().tracking == nullptr) {
      UntrackedBranchEnded(groups_.Top());
      return;
    }
    Tracking& tracking = *groups_.Top().tracking;
    if (!tracking.firstDone) {
      // Taken and given back as the groups nest, as the trackings are.
      tracking.branches = branchResults_.Push();
      if (tracking.branches == nullptr) {
        failed_ = true;
        return;
      }
      tracking.firstDone = true;
      if (tracking.trivial) {
        tracking.firstPending = true;
      } else {
        tracking.branches->first = current_;
      }
    }
    if (current_.crowded) {
      tracking.valid = false;
      tracking.crowded = true;
    } else if (machine.scanState().inBody || machine.scanState().depth != tracking.depth) {
      tracking.valid = false;
    } else if (tracking.valid) {
      if (tracking.stashing) {
        // The machine's text stands for the one alternative, unless a group
        // that the branch left open gave them back as they were at its start.
        const bool plain = current_.count() == 1 && current_.At(0).choiceCount == 0 && !detached;
        const std::string_view text = machine.decl().View();
        // Whether its events begin with a clear, which decides whether the
        // choices of the groups around go when it is combined: alike only
        // with the first's. A trivial group's saved alternative chooses nothing.
        const bool fromClear = !tracking.trivial && current_.OneFromClear();
        if (plain && tracking.alike == 0) {
          tracking.branches->firstEnd.Keep(machine.decl());
          if (tracking.branches->firstEnd.text.failed()) failed_ = true;
          tracking.alikeFrom = tracking.branch;
          tracking.firstFromClear = fromClear;
        }
        if (plain && tracking.alike < kMostResults && fromClear == tracking.firstFromClear &&
            tracking.branches->firstEnd.Matches(text, machine.decl())) {
          ++tracking.alike;
          if (!tracking.firstPending) current_.Reset();
          return;
        }
        FlushAlike(tracking);
      }
      for (std::size_t i = 0; i < current_.count(); ++i) {
        tracking.branches->results.Add(nullptr, {}, {}, true, Choice{tracking.group, tracking.branch}, &current_, current_.At(i),
                             current_.tail.view(), addScratch_);
      }
      if (tracking.branches->results.count() > kMostResults) {
        tracking.valid = false;
        tracking.crowded = true;
      }
    }
    if (!tracking.firstPending) current_.Reset();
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
      tracking->WriteSaved();
      next.Swap(tracking->saved);
    } else if (tracking->firstPending && (!tracking->valid || alike)) {
      // One branch read, which ended elsewhere or as the text without it:
      // current_ holds the first branch's, which are what `saved` with them gives.
      kept = true;
      if (tracking->crowded || current_.count() > kMostAlternatives) current_.crowded = true;
    } else if (alike && tracking->trivial) {
      next.Swap(tracking->branches->first);
    } else if (alike) {
      // Every branch, and the text without them, ends as the first did: the
      // header goes on with one alternative, as combining would collapse them.
      Alternatives::Ref saved = tracking->saved.At(0);
      Alternatives::Ref first = tracking->branches->first.At(0);
      saved.choiceCount = first.choiceCount = 0;
      next.Clear();
      next.Add(&tracking->saved, saved, tracking->saved.tail.view(), false, {}, &tracking->branches->first, first,
               tracking->branches->first.tail.view(), addScratch_);
    } else if (tracking->valid) {
      KeepFirst(*tracking);
      tracking->WriteSaved();
      if (tracking->stashing) FlushAlike(*tracking);
      AlternativeGroup& group = alternativeGroups_[tracking->group];
      if (!group.hasElse) {
        // The text without any branch of the group, under an "#else" of the listing's.
        group.directives.Append("#else");
        group.directives.Append('\0');
        tracking->branches->results.Add(nullptr, {}, {}, true, Choice{tracking->group, group.count++}, nullptr, {}, {}, addScratch_);
      }
      next.Combine(tracking->saved, tracking->branches->results, tracking->branches->results.count() == 1, addScratch_);
      const bool same = next.count() > 1 && AllSame(next, tracking->outer);
      if (next.count() > kMostAlternatives && !same) {
        next.Combine(tracking->saved, tracking->branches->first, false, addScratch_);
        next.crowded = true;
      } else if (same) {
        Alternatives::Ref first = next.At(0);
        first.choiceCount = 0;
        one_.Clear();
        one_.Add(nullptr, {}, {}, false, {}, &next, first, next.tail.view(), addScratch_);
        next.Swap(one_);
      }
    } else {
      tracking->WriteSaved();
      next.Combine(tracking->saved, tracking->branches->first, false, addScratch_);
      if (tracking->crowded || next.count() > kMostAlternatives) next.crowded = true;
    }
    if (!kept) current_.Swap(next);
    innermostTracked_ = tracking->outer;
    --tracked_;
    if (tracking->outside) --trackedOutside_;
    (void)machine;
    if (tracking->branches != nullptr) branchResults_.Pop();
    trackings_.Pop();
    groups_.Top().tracking = nullptr;
    if (tracked_ == 0 && current_.count() == 1 && current_.At(0).choiceCount == 0 && !current_.crowded) {
      EndAlternatives();
    }
  }

  // The first branch's alternatives out of current_, where they stayed.
  void KeepFirst(Tracking& tracking) {
    if (!tracking.firstPending) return;
    tracking.branches->first = current_;
    tracking.firstPending = false;
    current_.Reset();
  }

  // The branches noted as ending like the first, as results: each with the
  // first one's events, which gather what its own would.
  void FlushAlike(Tracking& tracking) {
    tracking.stashing = false;
    // The branches read come one after another: only "#if 0" is never read.
    for (std::uint32_t i = 0; i < tracking.alike; ++i) {
      tracking.branches->results.Add(nullptr, {}, {}, true, Choice{tracking.group, tracking.alikeFrom + i}, &tracking.branches->first,
                           tracking.branches->first.At(0), tracking.branches->first.tail.view(), addScratch_);
    }
    if (tracking.branches->results.count() > kMostResults) {
      tracking.valid = false;
      tracking.crowded = true;
    }
  }

  // Whether the text without any branch of the innermost group ends as its
  // first branch did: it is one of its alternatives unless the group has an "#else".
  bool SameWithout(const Tracking& tracking) {
    if (tracking.alike == 0) return false;
    if (alternativeGroups_[tracking.group].hasElse) return true;
    const Snapshot& start = *groups_.Top().start;
    if (start.text.failed()) failed_ = true;
    return tracking.branches->firstEnd.Matches(start.text.view(), start.decl);
  }

  // Whether each alternative gathers the same text from the origin of
  // `alternatives`: where the tracked group `outer` (index + 1) began, or
  // where the alternatives began.
  bool AllSame(const Alternatives& alternatives, std::size_t outer) {
    if (alternatives.failed()) {
      failed_ = true;
      return false;
    }
    const DeclFields* decl = &baseDecl_;
    std::string_view text = baseText_.view();
    if (outer != 0) {
      const Snapshot& start = *groups_[outer - 1].start;
      decl = &start.decl;
      text = start.text.view();
      if (start.text.failed()) failed_ = true;
    }
    if (!Replay(*decl, text, alternatives.Log(alternatives.At(0)), alternatives.tail.view(), source_, replayed_[0])) {
      failed_ = true;
      return false;
    }
    for (std::size_t i = 1; i < alternatives.count(); ++i) {
      if (!Replay(*decl, text, alternatives.Log(alternatives.At(i)), alternatives.tail.view(), source_, replayed_[1])) {
        failed_ = true;
        return false;
      }
      const DeclBuffer& one = replayed_[0].decl;
      const DeclBuffer& other = replayed_[1].decl;
      if (!GathersAlike(one.View(), one, other.View(), other)) return false;
    }
    return true;
  }

  void EndAlternatives() {
    logging_ = false;
    sinceClear_ = unlogged_ = false;
    current_.Reset();
    if (tracked_ == 0) {
      while (alternativeGroups_.size() > pinnedGroups_) alternativeGroups_.Pop();
    }
  }

  Conditions& conditions_;
  // The alternatives of the header being gathered, while groups that may
  // give it more than one are open or have given it more than one.
  bool logging_ = false;
  // One alternative since the last clear, no group's directive since
  // (`sinceClear_`); its text begun and unlogged (`unlogged_`).
  bool sinceClear_ = false;
  bool unlogged_ = false;
  bool failed_ = false;
  // A group that the branch being read left open gave the alternatives back
  // as they were at its start: the machine's text no longer stands for them.
  bool detached_ = false;
  DeclFields baseDecl_;      // where they began, its text in baseText_
  ByteBlock baseText_;
  Alternatives current_;     // since the innermost tracked group's start, or since they began
  std::size_t tracked_ = 0;  // open groups with a Tracking
  std::size_t trackedOutside_ = 0;  // of them, those opened outside a body
  std::size_t innermostTracked_ = 0;  // its index among the open groups + 1, 0 for none
  Pool<GroupAlternatives> groups_;    // one per open group, as the walker's
  Pool<Tracking> trackings_;          // the tracked groups', innermost last
  Pool<BranchResults> branchResults_;  // theirs once a first branch ended
  Pool<AlternativesCopy> copies_;     // first branches' alternatives, kept
  Pool<AlternativeGroup> alternativeGroups_;
  std::size_t pinnedGroups_ = 0;  // those that a first branch's alternatives, kept, choose from
  std::uint32_t lastAlternativeId_ = 0;
  Replayed replayed_[kMostResults + 2];
  const unsigned char* source_ = nullptr;  // the text that kRange events lie in
  Alternatives all_, wider_, next_, one_;   // kept for their memory
  typename Alternatives::Scratch addScratch_;
  ByteBlock scratch_;
  OldStyleHeader promoter_;  // the prototypes of old-style alternatives
};

}  // namespace
}  // namespace declex::machine

#endif  // DECLEX_ALTERNATIVES_H_
