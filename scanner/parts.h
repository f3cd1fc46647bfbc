// The dialog's reading of a long text, in parts read at once on threads of
// their own, with the reports and the end of one reading of the whole.
//
// A part starts after a closing brace alone on its line that a declaration
// follows (DeclarationFollows): there a reading is nearly always outside
// any body, with an empty declaration text, and the declaration's word
// makes what gathering carries over from before the brace irrelevant. So
// each part is read from that state, its lines and depths counted from its
// start. Then, in text order, a part is kept when the reading of the text
// before it ended in the state it assumed; its counts are then made those
// of the whole. Otherwise the reading before it goes on over its text, and
// a reading that its part's end cut short (a comment, a literal or a
// skipped branch running on) reads again from its own start, over the next
// part or to the end. Part of a path's build, after first_branch.h.
#ifndef DECLEX_PARTS_H_
#define DECLEX_PARTS_H_

#include "first_branch.h"
#include "pool.h"

namespace declex::machine {
namespace {

// A part's reports, held until the parts before it are known to read alike:
// each its line and length, then its text. Once the part is kept they go on
// to the scan's sink, and so does every later report, with the first `skip`
// left out (a reading again, of what its reading before reported).
class HeldSink final : public FoundSink {
 public:
  // Wants variables as the scan's sink does.
  explicit HeldSink(bool wantsVariables) { variables = wantsVariables; }

  void OnFound(std::int32_t line, const char* text, std::size_t length) override {
    Take(Kind::kHeader, line, text, length);
  }
  void OnVariable(std::int32_t line, const char* text, std::size_t length) override {
    Take(Kind::kVariable, line, text, length);
  }
  void OnUntaggedVariable(std::int32_t line) override { Take(Kind::kUntagged, line, "", 0); }

  // Room made ahead, on the thread that makes the part: a part's own thread
  // that allocates costs the process an arena of its own.
  void Reserve(std::size_t bytes) { held_.Reserve(bytes); }

  // False when memory for a report could not be had.
  bool Whole() const { return !held_.failed(); }

  // The held reports, their lines moved by `lines`, and all that follow, to `target`.
  void Release(FoundSink& target, std::int32_t lines) {
    for (std::size_t at = 0; at < held_.size();) {
      Held held;
      std::memcpy(&held, held_.data() + at, sizeof held);
      at += sizeof held;
      Send(target, held.kind, held.line + lines, held_.data() + at, held.length);
      at += held.length + 1;
    }
    held_ = ByteBlock();
    target_ = &target;
  }

  // Reports to `target` at once, leaving out the first `skip`.
  void SendTo(FoundSink& target, std::size_t skip) {
    target_ = &target;
    skip_ = skip;
  }

  std::size_t count() const { return count_; }

 private:
  // What each report is: the sink's three kinds.
  enum class Kind : std::int32_t { kHeader, kVariable, kUntagged };
  struct Held {
    std::int32_t line;
    Kind kind;
    std::size_t length;
  };

  void Take(Kind kind, std::int32_t line, const char* text, std::size_t length) {
    ++count_;
    if (target_ != nullptr) {
      if (count_ > skip_) Send(*target_, kind, line, text, length);
      return;
    }
    const Held held{line, kind, length};
    held_.Append(reinterpret_cast<const char*>(&held), sizeof held);
    held_.Append(text, length);
    held_.Append('\0');
  }
  static void Send(FoundSink& target, Kind kind, std::int32_t line, const char* text, std::size_t length) {
    switch (kind) {
      case Kind::kHeader:
        target.OnFound(line, text, length);
        break;
      case Kind::kVariable:
        target.OnVariable(line, text, length);
        break;
      case Kind::kUntagged:
        target.OnUntaggedVariable(line);
        break;
    }
  }

  ByteBlock held_;
  FoundSink* target_ = nullptr;
  std::size_t count_ = 0;
  std::size_t skip_ = 0;
};

// Gives back what a part's reading has passed (PassedRelease).
class PassedText final : public ScanProgress {
 public:
  PassedText() { length = static_cast<std::size_t>(-1); }  // never ends the text
  void Passed(std::size_t position) override {
    release.Passed(position);
    mark = position + PassedRelease::kStep;
  }

  PassedRelease release;
};

template <typename Kernel>
struct Part {
  using PartMachine = Machine<Kernel, FirstBranch>;

  Part(const unsigned char* text, std::size_t from, std::size_t to, std::size_t length, bool variables)
      : sink(variables), machine(text, from, to, length, sink, reading), start(from), end(to) {
    if (from != 0) reading.StartPart();
    // Listings are seldom a sixteenth of their text; past 1 MiB the room grows as needed.
    sink.Reserve(std::min<std::size_t>((to - from) / 16, std::size_t{1} << 20));
  }

  // Where the text ends, when that is in this part: at its first NUL. On
  // the part's own thread, which so brings in its pages.
  void FindEnd() {
    const void* nul = std::memchr(machine.text() + start, '\0', end - start);
    if (nul == nullptr) return;
    machine.EndPartAt(static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - machine.text()), false);
    endsText = true;
  }

  // Whether the reading reached its part's end as it would have reached
  // that place in the whole text: no comment, literal or skipped branch
  // was cut short there.
  bool EndedWhole() const { return !machine.scanState().endsInsideAny && !reading.skippedToEnd(); }

  // Whether this reading, ended whole at the start of `after`, is in the
  // state that `after` was read from (PartBoundary), with as many groups
  // open as it needs.
  bool LeadsInto(const Part& after) const {
    return machine.Boundary() == PartMachine::AssumedBoundary(after.start) && after.reading.FitsAfter(reading);
  }

  // Makes the counts of a part that `before` leads into those of the whole text's reading.
  void Follow(const Part& before) {
    machine.Shift(before.machine);
    reading.ContinueFrom(before.reading);
  }

  // From now on, what the reading has passed goes back to `release`.
  void GiveBack(TextRelease& release) {
    passed.release.Start(release, start);
    passed.mark = start + PassedRelease::kStep;
    machine.FollowWith(passed);
  }

  HeldSink sink;
  FirstBranch reading;
  PassedText passed;
  PartMachine machine;
  std::size_t start;
  std::size_t end;
  bool endsText = false;  // the text's NUL lies in it
};

constexpr std::size_t kMostParts = 64;
// Shorter parts gain less than a thread costs to start.
constexpr std::size_t kLeastPart = std::size_t{128} << 10;

// Words that begin a line after a closing brace inside a body far more
// often than outside one (a switch's cases, an else, a do's while).
inline bool BodyWordAt(const unsigned char* text, std::size_t at, std::size_t length) {
  static constexpr std::string_view kWords[] = {"case", "default", "else", "while", "break", "return", "goto"};
  for (std::string_view word : kWords) {
    if (length - at > word.size() && std::memcmp(text + at, word.data(), word.size()) == 0 &&
        !IsWordChar(text[at + word.size()])) {
      return true;
    }
  }
  return false;
}

// Whether what follows a line at `at` begins with a word (not one of
// BodyWordAt's), after blanks, line ends, comments and, with `directives`,
// lines of directives that skip nothing (a group's opening one reads its
// first branch). Gathering's first character there is then
// that word's, so what it carries over from before the brace (whether the
// last character was a blank, which decides a blank after a star) is never
// looked at. A look of a few kilobytes at most.
inline bool DeclarationFollows(const unsigned char* text, std::size_t at, std::size_t length, bool directives = true) {
  const std::size_t end = length - at > 4096 ? at + 4096 : length;
  auto lineEnd = [&](std::size_t from) {
    const void* found = std::memchr(text + from, '\n', end - from);
    return found == nullptr ? end : static_cast<std::size_t>(static_cast<const unsigned char*>(found) - text);
  };
  // A line that goes on past its line end: what it is there, this look does not tell.
  auto spliced = [&](std::size_t feed) {
    std::size_t before = feed;
    while (before > at && text[before - 1] == '\r') --before;
    return before > at && text[before - 1] == '\\';
  };
  while (at < end) {
    const unsigned char ch = text[at];
    if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
      ++at;
    } else if (ch == '/' && at + 1 < end && text[at + 1] == '*') {
      std::size_t close = at + 2;
      while (close + 1 < end && !(text[close] == '*' && text[close + 1] == '/')) ++close;
      if (close + 1 >= end) return false;
      at = close + 2;
    } else if (ch == '/' && at + 1 < end && text[at + 1] == '/') {
      const std::size_t feed = lineEnd(at);
      if (feed == end || spliced(feed)) return false;
      at = feed + 1;
    } else if (ch == '#') {
      if (!directives) return false;
      std::size_t word = at + 1;
      while (word < end && (text[word] == ' ' || text[word] == '\t')) ++word;
      std::size_t wordEnd = word;
      while (wordEnd < end && IsWordChar(text[wordEnd])) ++wordEnd;
      const std::string_view name(reinterpret_cast<const char*>(text + word), wordEnd - word);
      // An opening directive reads its first branch, unless a 0 may make it
      // "#if 0"; a branch directive or "#if 0" skips text.
      if (ClassifyDirective(name, false) == Directive::kBranch) return false;
      std::size_t feed = lineEnd(wordEnd);
      while (feed < end && spliced(feed)) feed = lineEnd(feed + 1);
      if (feed == end) return false;
      for (std::size_t i = wordEnd; i < feed; ++i) {
        // A comment in it may run on over its line end.
        if (text[i] == '/' && i + 1 < feed && text[i + 1] == '*') return false;
        if (name == "if" && text[i] == '0') return false;
      }
      at = feed + 1;
    } else {
      return IsWordChar(ch) && !IsDigit(static_cast<char>(ch)) && !BodyWordAt(text, at, length);
    }
  }
  return false;
}

// Where a part may start in [from, to): after a closing brace alone on its
// line (carriage returns aside) that a declaration follows. `to` when there
// is none; the look may read on up to `length`.
inline std::size_t PartStartIn(const unsigned char* text, std::size_t from, std::size_t to, std::size_t length) {
  for (std::size_t at = from; at < to;) {
    const void* found = std::memchr(text + at, '}', to - at);
    if (found == nullptr) break;
    const std::size_t brace = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - text);
    at = brace + 1;
    if (brace == 0 || text[brace - 1] != '\n') continue;
    std::size_t end = brace + 1;
    while (end < length && text[end] == '\r') ++end;
    if (end == length || text[end] != '\n') continue;
    if (DeclarationFollows(text, end + 1, length)) return end + 1;
  }
  return to;
}

// A reading again from `part`'s start, whose own reading was cut short, as
// `part` was read (`before` leading into it), the reports that `part` has
// already given left out: over `next` too, or to the end.
template <typename Kernel>
void ReadAgain(Part<Kernel>& again, const Part<Kernel>& part, const Part<Kernel>* before, const Part<Kernel>* next,
               FoundSink& sink) {
  if (next != nullptr) {
    again.machine.EndPartAt(next->machine.cursor().length, next->machine.pauses());
  } else {
    again.FindEnd();
  }
  if (before != nullptr) again.Follow(*before);
  again.sink.SendTo(sink, part.sink.count());
  again.machine.Run();
}

template <typename Kernel>
OpenList ReadToTheEnd(const unsigned char* text, std::size_t limit, const Part<Kernel>& part,
                      const Part<Kernel>* before, FoundSink& sink) {
  Part<Kernel> again(text, part.start, limit, limit, part.sink.variables);
  ReadAgain<Kernel>(again, part, before, nullptr, sink);
  return again.machine.End();
}

// How a text is read in parts: where its NUL lies at the latest, whether
// that is where it lies (looked for first), and how many parts are wanted.
struct Parting {
  std::size_t limit;
  bool endKnown;
  std::size_t wanted;
};
template <typename Kernel>
Parting PartingOf(const unsigned char* bytes, const PartsReading& how) {
  Parting parting{how.limit, how.limit == 0, 0};
  if (parting.endKnown) parting.limit = Kernel::TextLength(bytes);
  const std::size_t threads = std::max<std::size_t>(how.runner->Threads(), 1);
  parting.wanted = std::min(kMostParts, how.partSize != 0 ? parting.limit / how.partSize
                                                          : std::min(threads, parting.limit / kLeastPart));
  return parting;
}

// The first-branch reading of `text` in parts, as `how` says (PartsReading).
template <typename Kernel>
OpenList ReadInParts(const char* text, FoundSink& sink, const PartsReading& how) {
  PartRunner& runner = *how.runner;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const Parting parting = PartingOf<Kernel>(bytes, how);
  const std::size_t limit = parting.limit;
  const bool endKnown = parting.endKnown;
  const std::size_t wanted = parting.wanted;
  std::size_t starts[kMostParts + 1];
  std::size_t count = 0;
  starts[count++] = 0;
  // Each part starts in its own stretch of the text, or not at all.
  const std::size_t stretch = wanted == 0 ? limit : limit / wanted;
  for (std::size_t i = 1; i < wanted; ++i) {
    const std::size_t to = stretch * (i + 1);
    const std::size_t start = PartStartIn(bytes, std::max(stretch * i, starts[count - 1]), to, limit);
    if (start < to) starts[count++] = start;
  }
  starts[count] = limit;

  // Memory that a reading in parts cannot have ends it, as it ends a reading in one go.
  OpenList outOfMemory;
  outOfMemory.outOfMemory = true;
  if (count < 2) return Read<Kernel, FirstBranch>(text, sink);
  Pool<Part<Kernel>> parts;
  for (std::size_t i = 0; i < count; ++i) {
    if (parts.Push(bytes, starts[i], starts[i + 1], limit, sink.variables) == nullptr) return outOfMemory;
  }

  struct Work {
    Pool<Part<Kernel>>* parts;
    bool findEnds;
    TextRelease* release;
  } work{&parts, !endKnown, how.release};
  runner.RunAll(
      count,
      [](void* context, std::size_t i) {
        const Work& what = *static_cast<const Work*>(context);
        Part<Kernel>& part = (*what.parts)[i];
        if (what.findEnds) part.FindEnd();
        if (what.release != nullptr) part.GiveBack(*what.release);
        part.machine.Run();
      },
      &work);
  for (std::size_t i = 0; i < count; ++i) {
    if (!parts[i].sink.Whole() || parts[i].machine.gaveUp()) return outOfMemory;
    if (parts[i].endsText) count = i + 1;  // those after it lie past the text
  }

  Part<Kernel>* reading = &parts[0];
  const Part<Kernel>* before = nullptr;  // the part that `reading` follows
  reading->sink.Release(sink, 0);
  // A reading cut short is read again from its start over the next part
  // too; that one cut short as well, to the end. Each reading again starts
  // after the last, so no text is read more than three times. Two readings
  // again are kept at most: the one being read and the one it follows.
  Pool<Part<Kernel>> again;
  auto isAgain = [&again](const Part<Kernel>* part) {
    for (std::size_t j = 0; j < again.size(); ++j) {
      if (part == &again[j]) return true;
    }
    return false;
  };
  for (std::size_t i = 1; i < count; ++i) {
    Part<Kernel>& next = parts[i];
    if (!reading->EndedWhole()) {
      if (isAgain(reading)) return ReadToTheEnd(bytes, limit, *reading, before, sink);
      const std::size_t slot = again.size() > 0 && before == &again[0] ? 1 : 0;
      Part<Kernel>* made = slot < again.size()
                               ? again.Remake(slot, bytes, reading->start, next.end, limit, sink.variables)
                               : again.Push(bytes, reading->start, next.end, limit, sink.variables);
      if (made == nullptr) return outOfMemory;
      ReadAgain(*made, *reading, before, &next, sink);
      reading = made;
      continue;
    }
    if (reading->LeadsInto(next)) {
      next.Follow(*reading);
      next.sink.Release(sink, reading->machine.line());
      before = reading;
      reading = &next;
    } else {
      reading->machine.EndPartAt(next.machine.cursor().length, next.machine.pauses());
      reading->machine.Run();
    }
  }
  return reading->machine.End();
}

}  // namespace
}  // namespace declex::machine

#endif  // DECLEX_PARTS_H_
