// The every-branch reading of a long text in parts read at once, with the
// reports, conditions and end of one reading of the whole.
//
// A part starts just after a semicolon that ends a line, where a
// declaration follows with nothing but blanks and comments between
// (EveryPartStartIn). There the declaration text was just cleared, and the
// reading is most often inside a tracked group that wraps much of the file,
// its header alternatives just cleared: each part is read from that state,
// apart from the groups open before it (EveryBranch::StartPart). It reads
// on past the endifs of those groups, into the next group out, and stops at
// any other directive of theirs, since what that does only the reading of
// the whole knows; groups of its own may stay open at its end.
//
// The reading of the whole then goes through the text in order. It pauses
// at each part's start; where it is in the state that the part assumed
// (Fits), and the part leaves what the whole can take (EndsApart), it takes
// on the part's reports, groups and state and goes on from where the part
// ended or stopped. Otherwise it reads the part's text itself. Part of a
// path's build, after every_branch.h.
#ifndef DECLEX_EVERY_PARTS_H_
#define DECLEX_EVERY_PARTS_H_

#include <atomic>

#include "every_branch.h"
#include "parts.h"

namespace declex::machine {
namespace {

// A part's reports and conditions, in the order they came, held until the
// reading of the whole takes them; or passed on at once (PassTo).
class HeldEvents final : public FoundSink, public Conditions {
 public:
  void OnFound(std::int32_t line, const char* text, std::size_t length) override {
    if (sink_ != nullptr) {
      sink_->OnFound(line, text, length);
      return;
    }
    Hold({kReport, false, Directive::kOther, line, 0, 0, 0, length}, text);
  }
  void Open(std::uint32_t id, std::string_view directive, bool opensFalse) override {
    if (conditions_ != nullptr) {
      conditions_->Open(id, directive, opensFalse);
      return;
    }
    Hold({kOpen, opensFalse, Directive::kOther, 0, id, 0, 0, directive.size()}, directive.data());
  }
  void Branch(std::string_view directive) override {
    if (conditions_ != nullptr) {
      conditions_->Branch(directive);
      return;
    }
    Hold({kBranch, false, Directive::kOther, 0, 0, 0, 0, directive.size()}, directive.data());
  }
  void Close() override {
    if (conditions_ != nullptr) {
      conditions_->Close();
      return;
    }
    Hold({kClose, false, Directive::kOther, 0, 0, 0, 0, 0});
  }
  void Met(Directive kind, std::uint32_t group, std::size_t start, std::size_t end) override {
    if (conditions_ != nullptr) {
      conditions_->Met(kind, group, start, end);
      return;
    }
    Hold({kMet, false, kind, 0, group, start, end, 0});
  }
  void TooManyAlternatives(std::int32_t line) override {
    if (conditions_ != nullptr) {
      conditions_->TooManyAlternatives(line);
      return;
    }
    Hold({kCrowded, false, Directive::kOther, line, 0, 0, 0, 0});
  }

  // Room made ahead, on the thread that makes the part (see HeldSink).
  void Reserve(std::size_t bytes) { held_.Reserve(bytes); }
  bool Whole() const { return !held_.failed(); }

  // The held events to `sink` and `conditions`, their lines moved by
  // `lines`, the groups' ids by `groups` and the alternatives' by `alternatives`.
  void Release(FoundSink& sink, Conditions& conditions, std::int32_t lines, std::uint32_t groups,
               std::uint32_t alternatives, const std::uint32_t* outer = nullptr) {
    for (std::size_t at = 0; at < held_.size();) {
      Event event;
      std::memcpy(&event, held_.data() + at, sizeof event);
      at += sizeof event;
      const std::string_view text(held_.data() + at, event.length);
      at += event.length;
      std::uint32_t id = event.id;
      if (id >= EveryBranch::kAlternativeIds) {
        id += alternatives;
      } else if (id > EveryBranch::kOuterIds) {
        id = outer[id - EveryBranch::kOuterIds - 1];
      } else if (id != 0) {
        id += groups;
      }
      switch (event.kind) {
        case kReport:
          sink.OnFound(event.line + lines, text.data(), text.size());
          break;
        case kOpen:
          conditions.Open(id, text, event.flag);
          break;
        case kBranch:
          conditions.Branch(text);
          break;
        case kClose:
          conditions.Close();
          break;
        case kMet:
          conditions.Met(event.directive, id, event.start, event.end);
          break;
        case kCrowded:
          conditions.TooManyAlternatives(event.line + lines);
          break;
      }
    }
    held_ = ByteBlock();
  }

  void PassTo(FoundSink& sink, Conditions& conditions) {
    sink_ = &sink;
    conditions_ = &conditions;
  }

 private:
  enum Kind : unsigned char { kReport, kOpen, kBranch, kClose, kMet, kCrowded };
  struct Event {
    Kind kind;
    bool flag;
    Directive directive;
    std::int32_t line;
    std::uint32_t id;
    std::size_t start, end, length;
  };
  void Hold(const Event& event) { held_.Append(reinterpret_cast<const char*>(&event), sizeof event); }
  void Hold(const Event& event, const char* text) {
    Hold(event);
    held_.Append(text, event.length);
  }

  ByteBlock held_;
  FoundSink* sink_ = nullptr;
  Conditions* conditions_ = nullptr;
};

template <typename Kernel>
struct EveryPart {
  using PartMachine = Machine<Kernel, EveryBranch>;

  EveryPart(const unsigned char* text, std::size_t from, std::size_t to, std::size_t length)
      : reading(events), machine(text, from, to, length, events, reading), start(from), bound(to), readTo(to) {
    if (from != 0) {
      // Just after the semicolon, as the reading of the whole is there.
      machine.cursor_.current = ';';
      reading.StartPart(machine);
    }
    events.Reserve(std::min<std::size_t>((to - from) / 8, std::size_t{1} << 20));
  }

  // Where the text ends, when that is in this part: at its first NUL.
  void FindEnd() {
    const void* nul = std::memchr(machine.cursor_.text + start, '\0', bound - start);
    if (nul == nullptr) return;
    readTo = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - machine.cursor_.text);
    machine.cursor_.length = readTo;
    machine.pauses_ = false;
    endsText = true;
  }

  // Whether the part's end cut its reading short: a comment, a literal or
  // a skipped branch ran on there, or memory ran out.
  bool Cut() const {
    return machine.state_.endsInsideAny || reading.skippedToEnd() || reading.degraded() || !events.Whole();
  }

  HeldEvents events;
  EveryBranch reading;
  PartMachine machine;
  std::size_t start;
  std::size_t bound;      // its reading goes no further
  std::size_t readTo;     // where its reading ends: the next part's start, or the text's end
  bool endsText = false;  // the text's NUL lies in it
};

// Whether a part of the every-branch reading may start just after the
// semicolon at `at`: it ends a line which begins with no blank (a
// declaration's, far more often than a statement's), and the next lines
// hold only blanks and comments before a declaration's word.
inline bool EveryPartStartsAfter(const unsigned char* text, std::size_t at, std::size_t length) {
  std::size_t end = at + 1;
  while (end < length && text[end] == '\r') ++end;
  if (end == length || text[end] != '\n') return false;
  std::size_t line = at;
  while (line > 0 && at - line < 4096 && text[line - 1] != '\n') --line;
  if (text[line] == ' ' || text[line] == '\t' || (line > 0 && text[line - 1] != '\n')) return false;
  return DeclarationFollows(text, end + 1, length, false);
}

// How a line's directive at `hash` (a hash after blanks alone) changes the
// nesting of groups, as far as a look at its word tells: comments and
// literals are not looked at, so this is a guess.
inline int NestingAt(const unsigned char* text, std::size_t hash, std::size_t length) {
  std::size_t line = hash;
  while (line > 0 && (text[line - 1] == ' ' || text[line - 1] == '\t')) --line;
  if (line > 0 && text[line - 1] != '\n') return 0;
  std::size_t word = hash + 1;
  while (word < length && (text[word] == ' ' || text[word] == '\t')) ++word;
  std::size_t wordEnd = word;
  while (wordEnd < length && IsWordChar(text[wordEnd])) ++wordEnd;
  switch (ClassifyDirective(std::string_view(reinterpret_cast<const char*>(text + word), wordEnd - word), false)) {
    case Directive::kOpen:
      return 1;
    case Directive::kClose:
      return -1;
    default:
      return 0;
  }
}

// The first place in [from, to) where a part may start (EveryPartStartsAfter); `to` for none.
inline std::size_t FirstPartStart(const unsigned char* text, std::size_t from, std::size_t to, std::size_t length) {
  for (std::size_t at = from; at < to;) {
    const void* found = std::memchr(text + at, ';', to - at);
    if (found == nullptr) break;
    const std::size_t semicolon = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - text);
    if (EveryPartStartsAfter(text, semicolon, length)) return semicolon + 1;
    at = semicolon + 1;
  }
  return to;
}

// Where a part of the every-branch reading starts in [from, to): the first
// place where one may among those that seem the fewest groups deep, since
// what a part cannot take on from the text before it is mostly a group open
// across its start, and a group that it leaves open, one that began in the
// middle of a declaration; or else the first place at all. `to` for none.
inline std::size_t EveryPartStartIn(const unsigned char* text, std::size_t from, std::size_t to, std::size_t length) {
  auto nextHash = [&](std::size_t at) {
    const void* hash = std::memchr(text + at, '#', to - at);
    return hash == nullptr ? to : static_cast<std::size_t>(static_cast<const unsigned char*>(hash) - text);
  };
  int depth = 0;
  int least = 0;
  int most = 0;
  for (std::size_t at = nextHash(from); at < to; at = nextHash(at + 1)) {
    depth += NestingAt(text, at, length);
    least = std::min(least, depth);
    most = std::max(most, depth);
  }
  // Each stretch between directives is looked through once, at its depth.
  constexpr int kDepthsLooked = 8;
  for (int level = least; level <= std::min(most, least + kDepthsLooked - 1); ++level) {
    depth = 0;
    for (std::size_t at = from; at < to;) {
      const std::size_t hash = nextHash(at);
      if (depth == level) {
        const std::size_t start = FirstPartStart(text, at, hash, length);
        if (start < hash) return start;
      }
      if (hash == to) break;
      depth += NestingAt(text, hash, length);
      at = hash + 1;
    }
  }
  return FirstPartStart(text, from, to, length);
}

// Whether the reading of the whole, in `whole`, can take on `part` there.
template <typename Kernel>
bool CanTake(EveryPart<Kernel>& whole, EveryPart<Kernel>& part, std::size_t textEnd) {
  const auto& machine = whole.machine;
  const ScanState& state = machine.state_;
  if (machine.cursor_.position != part.start || machine.clearedAt_ != part.start || machine.slashPending_ ||
      state.inBody || state.depth != state.lowestDepth || state.oldStyle.pending() || state.endsInsideAny) {
    return false;
  }
  if (!whole.reading.Fits(part.reading, state.depth)) return false;
  const auto& read = part.machine;
  // The part read no further than the branch being read goes.
  if ((part.reading.stopped() ? read.directiveStart_ : part.readTo) > machine.cursor_.length) return false;
  if (read.state_.endsInsideAny || !part.events.Whole() || !part.reading.EndsApart()) return false;
  if (part.reading.stopped()) {
    // The directive was read whole, and a slash before it waits for nothing.
    return (read.directiveEnd_ < part.bound || part.bound == textEnd) &&
           read.cursor_.text[read.directiveStart_ - 1] != '/';
  }
  // Read to its end, which is just after a semicolon, or the text's end.
  return read.cursor_.position == part.readTo && (part.readTo == textEnd || read.clearedAt_ == part.readTo);
}

// The reading of the whole takes on the part's reading, up to where it ended or stopped.
template <typename Kernel>
void Take(EveryPart<Kernel>& whole, EveryPart<Kernel>& part, FoundSink& sink, Conditions& conditions) {
  auto& to = whole.machine;
  const auto& from = part.machine;
  const std::int32_t lines = to.cursor_.line;
  std::uint32_t outer[EveryBranch::kMostClosedOuter];
  whole.reading.OuterIds(part.reading.closedOuter(), outer);
  part.events.Release(sink, conditions, lines, whole.reading.lastGroupId(), whole.reading.lastAlternativeId(), outer);
  whole.reading.CloseOuter(part.reading.closedOuter());
  // Memory for the groups left open not to be had: the reading goes on without them, as it would run out.
  (void)whole.reading.TakeGroups(part.reading, to.state_, lines, to.decl_.drops, whole.reading.lastGroupId());
  const ScanState was = to.state_;
  to.state_ = from.state_;
  to.cursor_.line = from.cursor_.line;
  FollowCounts(to.state_, to.cursor_.line, was, lines, EveryPart<Kernel>::PartMachine::kNoLine);
  to.cursor_.position = from.cursor_.position;
  to.cursor_.current = from.cursor_.current;
  to.cursor_.previous = from.cursor_.previous;
  // The part counted the texts dropped from its start.
  const std::size_t drops = to.decl_.drops;
  to.decl_.Become(from.decl_, std::string_view(from.decl_.data, from.decl_.length), to.block_);
  to.decl_.drops += drops;
  to.slashPending_ = from.slashPending_;
  to.lastSeparator_ = from.lastSeparator_;
  to.directiveStart_ = from.directiveStart_;
  to.directiveEnd_ = from.directiveEnd_;
  to.clearedAt_ = from.clearedAt_;
  whole.reading.TakeFrom(part.reading);
}

// The parts of a text and where each starts: found by the part's own
// thread, or by the thread before it, whichever asks first.
template <typename Kernel>
struct EveryPartsWork {
  const unsigned char* text;
  std::size_t limit, stretch, wanted;
  bool findEnds;
  std::atomic<std::size_t> starts[kMostParts];  // each + 1; 0 while not known
  std::size_t nuls[kMostParts];  // the first NUL in each stretch, or the limit
  HeldPart<EveryPart<Kernel>> parts[kMostParts];
  // Parts that read on in a part's stretch after it stopped (Follow).
  static constexpr std::size_t kMostFollows = 3;
  HeldPart<EveryPart<Kernel>> follows[kMostParts][kMostFollows];
  struct Next {
    EveryPartsWork* work;
    std::size_t part;
  } next[kMostParts];

  // Where part `i` starts; the end of its stretch when it has none.
  std::size_t StartOf(std::size_t i) {
    if (i == 0) return 0;
    const std::size_t known = starts[i].load(std::memory_order_acquire);
    if (known != 0) return known - 1;
    const std::size_t start = EveryPartStartIn(text, stretch * i, stretch * (i + 1), limit);
    starts[i].store(start + 1, std::memory_order_release);
    return start;
  }
  bool Has(std::size_t i) { return i == 0 || StartOf(i) < stretch * (i + 1); }
  // Where the first part from `i` on starts, or the text's end.
  std::size_t StartFrom(std::size_t i) {
    for (; i < wanted; ++i) {
      if (Has(i)) return StartOf(i);
    }
    return limit;
  }
  static std::size_t EndOf(void* next) {
    const Next& of = *static_cast<const Next*>(next);
    return of.work->StartFrom(of.part + 1);
  }
  static void Read(void* context, std::size_t i) {
    EveryPartsWork& work = *static_cast<EveryPartsWork*>(context);
    const bool last = i + 1 == work.wanted;
    // Each stretch is looked through for the text's end, on its own thread,
    // which so brings in its pages.
    work.nuls[i] = work.limit;
    if (work.findEnds) {
      const std::size_t from = work.stretch * i;
      const std::size_t to = last ? work.limit : work.stretch * (i + 1);
      const void* nul = std::memchr(work.text + from, '\0', to - from);
      if (nul != nullptr) work.nuls[i] = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - work.text);
    }
    if (!work.Has(i)) return;
    const std::size_t bound = i + 2 >= work.wanted ? work.limit : work.stretch * (i + 2);
    if (!work.parts[i].Make(work.text, work.StartOf(i), bound, work.limit)) return;
    EveryPart<Kernel>& part = *work.parts[i];
    work.next[i] = {&work, i};
    work.ReadPart(i, part, work.stretch * (i + 1));
    work.Follow(i, part, bound);
  }

  // Reads a part of part `i`'s stretch, to where the next part starts, at
  // a semicolon at or after `from`.
  void ReadPart(std::size_t i, EveryPart<Kernel>& part, std::size_t from) {
    if (i + 1 != wanted) part.reading.PauseAtEnd(from, &EndOf, &next[i]);
    if (findEnds) part.FindEnd();
    part.machine.Run();
  }

  // A part that stopped at a directive of a group open before it (its
  // #else, say), well before its end, leaves the rest of its stretch to the
  // reading of the whole: that is read instead by parts that start after
  // the stop, on the same thread, for the whole to take on in turn.
  void Follow(std::size_t i, const EveryPart<Kernel>& part, std::size_t bound) {
    const EveryPart<Kernel>* before = &part;
    for (std::size_t f = 0; f < kMostFollows && before->reading.stopped(); ++f) {
      const std::size_t end = std::min(EndOf(&next[i]), before->readTo);
      const std::size_t after = before->machine.directiveEnd_;
      if (after >= end || end - after < stretch / 4) return;
      const std::size_t start = EveryPartStartIn(text, after, end, limit);
      if (start >= end || !follows[i][f].Make(text, start, bound, limit)) return;
      ReadPart(i, *follows[i][f], start);
      before = follows[i][f].get();
    }
  }
};

// The every-branch reading of `text` in parts, as `how` says (PartsReading;
// its `release` is not used).
template <typename Kernel>
OpenList ReadEveryBranchInParts(const char* text, FoundSink& sink, Conditions& conditions, const PartsReading& how) {
  PartRunner& runner = *how.runner;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const Parting parting = PartingOf<Kernel>(bytes, how);
  const std::size_t limit = parting.limit;
  const std::size_t wanted = parting.wanted;
  if (wanted < 2) return Read<Kernel, EveryBranch>(text, sink, conditions);

  void* room = std::malloc(sizeof(EveryPartsWork<Kernel>));
  if (room == nullptr) return Read<Kernel, EveryBranch>(text, sink, conditions);
  auto* work = new (room) EveryPartsWork<Kernel>{bytes, limit, limit / wanted, wanted, !parting.endKnown, {}, {}, {}, {}, {}};
  struct Free {
    EveryPartsWork<Kernel>* work;
    ~Free() {
      work->~EveryPartsWork<Kernel>();
      std::free(work);
    }
  } free{work};
  runner.RunAll(wanted, &EveryPartsWork<Kernel>::Read, work);

  // The parts read, each followed by those that read on after it, in
  // order; those past the text's end left out.
  constexpr std::size_t kMost = kMostParts * (1 + EveryPartsWork<Kernel>::kMostFollows);
  EveryPart<Kernel>* parts[kMost];
  HeldPart<EveryPart<Kernel>>* holders[kMost];
  std::size_t starts[kMost];
  std::size_t count = 0;
  std::size_t textEnd = limit;
  for (std::size_t i = 0; i < wanted; ++i) textEnd = std::min(textEnd, work->nuls[i]);
  for (std::size_t i = 0; i < wanted; ++i) {
    if (work->parts[i].get() == nullptr) {
      if (i == 0) return Read<Kernel, EveryBranch>(text, sink, conditions);
      continue;
    }
    const std::size_t end = work->StartFrom(i + 1);
    for (std::size_t f = 0; f <= EveryPartsWork<Kernel>::kMostFollows; ++f) {
      HeldPart<EveryPart<Kernel>>& holder = f == 0 ? work->parts[i] : work->follows[i][f - 1];
      EveryPart<Kernel>* part = holder.get();
      if (part == nullptr || (count != 0 && part->start >= textEnd)) break;
      part->readTo = std::min(part->endsText ? std::min(part->readTo, end) : end, textEnd);
      holders[count] = &holder;
      parts[count] = part;
      starts[count++] = part->start;
    }
  }

  // The reading of the whole: the first part's, unless it did not reach
  // the next part's start whole.
  EveryPart<Kernel>* whole = parts[0];
  HeldPart<EveryPart<Kernel>> again;
  const bool firstWhole = count > 1 && !whole->Cut() && whole->reading.framesOpen() == 0 &&
                          whole->machine.cursor_.position == whole->readTo && whole->machine.clearedAt_ == whole->readTo;
  if (!firstWhole) {
    if (!again.Make(bytes, 0, textEnd, limit)) return Read<Kernel, EveryBranch>(text, sink, conditions);
    whole = again.get();
    whole->events.PassTo(sink, conditions);
    whole->reading.PauseAt(starts + 1, count - 1);
    whole->machine.pauses_ = false;  // until it pauses
    whole->machine.Run();
  } else {
    whole->events.Release(sink, conditions, 0, 0, 0);
    whole->events.PassTo(sink, conditions);
    whole->machine.cursor_.length = textEnd;
    whole->reading.PauseAt(starts + 2, count - 2);
  }
  auto& machine = whole->machine;
  std::size_t next = 1;
  std::size_t done = 1;  // the first, which may be the whole, stays
  while (machine.pauses_) {
    const std::size_t at = machine.cursor_.position;
    while (next < count && parts[next]->start < at) ++next;
    // The parts that the reading of the whole has passed, taken on or not,
    // give their memory back: on a text where none is taken, the parts'
    // held reports would otherwise stay beside the whole's to the end.
    for (; done < next; ++done) holders[done]->Free();
    if (next < count && parts[next]->start == at && CanTake(*whole, *parts[next], textEnd)) {
      EveryPart<Kernel>& part = *parts[next++];
      Take(*whole, part, sink, conditions);
      machine.pauses_ = false;
      if (part.reading.stopped()) {
        if (machine.cursor_.length == machine.directiveStart_) {
          // The branch being read ends at the directive: its end takes it.
          machine.cursor_.position = machine.directiveStart_;
        } else if (whole->reading.OnDirective(machine, part.reading.stopKind())) {
          machine.Separate(true);
        }
      } else if (part.readTo != textEnd) {
        machine.pauses_ = true;  // where the next part starts
        continue;
      }
    }
    machine.pauses_ = false;
    machine.Run();
  }
  return machine.End();
}

}  // namespace
}  // namespace declex::machine

#endif  // DECLEX_EVERY_PARTS_H_
