// One pass over C source: a state machine that steps over comments,
// literals and preprocessor lines, gathers declaration text outside bodies
// and reports it at the brace that opens a body. It reads one character
// ahead in three places: whether a slash opens a comment (IsPlainSlash, and
// a star right after a slash), and whether a backslash ends its line
// (SpliceFollows).
//
// Each rule is stated once, here or, for the lexical constructs, in
// lexer.h; the machine's state is described in machine_state.h. The fast
// paths reuse them: a bulk kernel (bulk.h) finds the next character that a
// rule must see and counts the line feeds on the way; runs of declaration
// text are gathered by the same rule as single characters.
//
// The machine is a template over the kernel form and over the reading of
// conditional groups: FirstBranch (first_branch.h), the dialog's, and
// EveryBranch (every_branch.h). Each pair is built by a small file of
// paths/, which includes this header in an anonymous namespace of its own,
// so that each build keeps its own copy, compiled for its instruction set.
#ifndef DECLEX_STATE_MACHINE_H_
#define DECLEX_STATE_MACHINE_H_

#include "doc_comment.h"
#include "feed.h"
#include "kept_old_style.h"
#include "lexer.h"
#include "variable_reading.h"

namespace declex::machine {
namespace {

using bulk::StopSet;
using bulk::StopsOf;

// The characters that the main loop must look at in a body: those outside
// one (kGatherStops) but the semicolon, which clears a declaration that is
// empty there, and the backslash, which joins lines outside bodies only (a
// star matters only after a slash).
constexpr StopSet kBodyStops =
    StopsOf(kMachineClasses & ~(Bit(kLineFeed) | Bit(kStar) | Bit(kSemicolon) | Bit(kBackslash)));
static_assert(kGatherStops.count == 8 && kBodyStops.count == 6, "the stops that bring the main loop to its cases");

// Where gathering must look at a character: its stops, line ends, blanks,
// stars and what decides the meaning of a brace. Between two of them the
// text is gathered as it stands (GatherRun). Looking at more is always
// exact, since the rule then gathers them: so every byte up to "/" is
// looked at, which makes the set cheaper to find for a kernel that compares
// runs of characters (Sse2).
constexpr StopSet GatherLooks() {
  StopSet set;
  for (int ch = 0; ch <= 0xFF; ++ch) {
    if ((kChars.flags[ch] & (kGatherStop | kLineEnd | kBlank | kDeclMark)) != 0 || ch == '*' || ch <= '/') {
      set.Add(static_cast<unsigned char>(ch));
    }
  }
  return set;
}
constexpr StopSet kGatherLooks = GatherLooks();
// What gathering drops after a blank: blanks, tabs and carriage returns.
constexpr StopSet kBlankRun = StopsOf(0, " \t\r");

// The reading interface: what a reading of conditional groups (FirstBranch,
// first_branch.h; EveryBranch, every_branch.h) gives the machine, all of it
// resolved at compile time.
//   kLogsDecl              whether it keeps the feed (feed.h): then Log,
//                          LogsRuns, LogRange and DroppedUnlogged are told
//                          what changed the declaration text
//   OnDirective            each directive read; true when the declaration
//                          text is then separated, as after any directive
//   OnSkippedDirective     each directive that the skipper steps over, with
//                          the nesting of groups before it
//   OnSkippedToEnd         the skipper reached the end, groups still open
//   OnTextEnd              the text being read ended; true to read on
//   ReportAlternatives     at a header's brace: true when it reported the
//                          header's alternatives itself
// A reading asks the machine through its public members; the machine's
// state (MachineState) is its own.
//
// `Kernel`: a form of bulk.h.
template <typename Kernel, typename Reading>
class Machine : private Lexer<Kernel, Machine<Kernel, Reading>>, private VariableReading<Machine<Kernel, Reading>> {
  using Lexer = machine::Lexer<Kernel, Machine>;
  using VariableReading = machine::VariableReading<Machine>;
  friend Lexer;
  friend VariableReading;
  using VariableReading::EndVariable;
  using VariableReading::NoteExcludingWord;
  using VariableReading::VariableBrace;
  using VariableReading::VariableCloseBrace;
  using Lexer::cursor_;
  using Lexer::decl_;
  using Lexer::directiveEnd_;
  using Lexer::directiveStart_;
  using Lexer::slashPending_;
  using Lexer::state_;
  using Lexer::variableText_;

 public:
  using KernelForm = Kernel;

  Machine(const char* text, FoundSink& sink, Reading& reading)
      : variables_(sink.variables), sink_(sink), reading_(reading) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    ScanProgress* const progress = sink.progress;
    StartCursor(cursor_, bytes, progress != nullptr ? progress->length : text != nullptr ? Kernel::TextLength(bytes) : 0);
    if (progress != nullptr) {
      cursor_.progress = progress;
      cursor_.mark = progress->mark;
    }
    FirstBlock();
  }
  // A machine for the part text[start, end) of a text `length` long that is
  // read apart from what precedes it (parts.h): at its start the state is
  // that after a closing brace and a line end outside any body, lines and
  // depths counted from there, and at its end it pauses, to be judged.
  Machine(const unsigned char* text, std::size_t start, std::size_t end, std::size_t length, FoundSink& sink,
          Reading& reading)
      : variables_(sink.variables), sink_(sink), reading_(reading) {
    StartCursor(cursor_, text, end);
    pauses_ = end < length;
    FirstBlock();
    if (start == 0) return;
    cursor_.position = start;
    cursor_.current = '\n';
    cursor_.previous = '}';
    state_.clearedAt = start;
    decl_.separated = true;
    decl_.lineEmpty = true;
    state_.lowestOpenLine = kNoOpenLine;
  }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  void Run();
  // What the text leaves open, and whether memory ran out; valid after Run.
  OpenList End() const;

  // What the readings ask.
  const unsigned char* text() const { return cursor_.text; }
  std::int32_t line() const { return cursor_.line; }
  std::size_t position() const { return cursor_.position; }
  const SourceCursor& cursor() const { return cursor_; }
  const DeclBuffer& decl() const { return decl_; }
  const ScanState& scanState() const { return state_; }
  DirectiveSpan lastDirective() const { return {directiveStart_, directiveEnd_}; }
  bool gaveUp() const { return gaveUp_; }

  // Reading from elsewhere: the cursor `cursor` (a branch's start, or where
  // the skipper left it), and the text ending at `length`. Nothing once the
  // reading gave up, which ends the text for good.
  void GoTo(const SourceCursor& cursor) {
    if (!gaveUp_) cursor_ = cursor;
  }
  void EndTextAt(std::size_t length) {
    if (!gaveUp_) cursor_.length = length;
  }
  // A part's reading: ends at `length`, its end the text's when not `pauses`.
  void EndPartAt(std::size_t length, bool pauses) {
    EndTextAt(length);
    pauses_ = pauses;
  }
  bool pauses() const { return pauses_; }
  // The directive that the skipper found where it stopped before (every_branch.h's memo).
  void SetLastDirective(DirectiveSpan span) {
    directiveStart_ = span.start;
    directiveEnd_ = span.end;
  }
  // Told of the reading's passing `progress->mark`, from here on.
  void FollowWith(ScanProgress& progress) {
    cursor_.progress = &progress;
    cursor_.mark = progress.mark;
  }

  // The state but for the cursor, saved and restored; what a snapshot
  // cannot keep for want of memory ends the reading (GiveUp).
  void Save(Snapshot& snapshot) const {
    snapshot.decl = decl_;
    snapshot.text.Clear();
    snapshot.text.Append(decl_.data, decl_.length);
    snapshot.state = state_;
    if (variables_) {
      snapshot.variableText.Clear();
      snapshot.variableText.Append(variableText_.view());
    }
  }
  // Whether restoring `snapshot` would change nothing of the state.
  bool StateIs(const Snapshot& snapshot) const {
    return !snapshot.text.failed() && !decl_.lost &&
           std::memcmp(static_cast<const DeclFields*>(&decl_), &snapshot.decl, sizeof(DeclFields)) == 0 &&
           decl_.View() == snapshot.text.view() && state_.SameAs(snapshot.state) &&
           (!variables_ || (!snapshot.variableText.failed() && variableText_.view() == snapshot.variableText.view()));
  }
  void Restore(const Snapshot& snapshot) {
    if (snapshot.text.failed()) {
      GiveUp();
      return;
    }
    decl_.Become(snapshot.decl, snapshot.text.view(), block_);
    state_ = snapshot.state;
    slashPending_ = false;
    if (variables_) {
      variableText_.Clear();
      variableText_.Append(snapshot.variableText.view());
      if (snapshot.variableText.failed() || variableText_.failed()) GiveUp();
    }
    if (decl_.lost || state_.oldStyle.failed()) GiveUp();
  }
  // Makes the counts of a part's reading those of the whole text's reading,
  // which ended in `before` where the part starts.
  void Shift(const Machine& before) {
    cursor_.line += before.cursor_.line;
    state_.ShiftBy(before.state_, before.cursor_.line);
  }

  // Where this reading stands, as a part's boundary; a part at `start`
  // assumes AssumedBoundary(start).
  PartBoundary Boundary() const {
    return {cursor_.position, cursor_.current == '\n', slashPending_, state_.inBody,
            state_.depth == state_.lowestDepth, state_.oldStyle.pending(), decl_.length, decl_.nesting,
            decl_.lost, decl_.hasOpenParen, decl_.hasCloseParen, decl_.hasAssignment, decl_.separated,
            decl_.lineEmpty, decl_.dropPending, variableText_.size() != 0 || state_.variables.aggregateDepth != 0 ||
            this->knowsExcludingWords()};
  }
  static PartBoundary AssumedBoundary(std::size_t start) {
    return {start, true, false, false, true, false, 0, 0, false, false, false, false, true, true, false, false};
  }

  // Memory ran out: the reading ends here, for good.
  void GiveUp() {
    gaveUp_ = true;
    cursor_.length = cursor_.position;
  }

  using Lexer::SkipDirective;
  using Lexer::SkipInactiveText;

  // What changes the declaration text, for a reading that keeps each
  // header's alternatives (DeclEvent); nothing for the others.
  // A clear's byte: the fields that survive it as they stand now.
  static constexpr unsigned char kClearedNow = 0xFF;
  void Log(DeclEvent event, unsigned char byte = kClearedNow) {
    // In a body only a clear matters: the brace that opened it.
    if constexpr (Reading::kLogsDecl) {
      if (event == DeclEvent::kClear && byte == kClearedNow) byte = ClearedFields(decl_);
      if (!state_.inBody || event == DeclEvent::kClear) reading_.Log(event, byte, decl_.length);
    }
  }
  void Separate(bool atLineStart) {
    decl_.Separate(atLineStart);
    Log(DeclEvent::kSeparate, atLineStart);
  }

  void Report(const char* text, std::size_t length) {
    if (sink_.comments) NoteComment();
    sink_.OnFound(cursor_.line, text, length);
  }
  // The line where the header being gathered begins, for a warning.
  std::int32_t HeaderLine() const {
    return LineOfFirstCode(cursor_.text, state_.clearedAt, cursor_.position, state_.clearedLine);
  }
  // The header as the machine gathered it; an old-style one kept whole, as the prototype it defines.
  void ReportDecl() {
    if (!HoldsKeptOldStyle(state_, decl_)) {
      Report(decl_.Text(), decl_.length);
    } else if (const char* prototype = state_.oldStyle.Take()) {
      Report(prototype, std::strlen(prototype));
    } else if (state_.oldStyle.failed()) {
      GiveUp();
    }
  }

 private:
  void FirstBlock() {
    if (!state_.oldStyle.Prepare()) GiveUp();
    if (block_.Reserve(DeclBuffer::kInitialCapacity, DeclBuffer::kInitialCapacity)) {
      decl_.data = block_.data();
      decl_.capacity = block_.capacity();
    } else {
      decl_.data = spare_;
      decl_.capacity = sizeof spare_;
      GiveUp();
    }
  }

  void HandleDirective();
  void Gather(unsigned char ch);
  // A literal's character outside a body, taken as it stands.
  void TakeLiteral(unsigned char ch) {
    decl_.MakeRoom(1, block_);
    decl_.AppendRaw(ch);
    if constexpr (Reading::kLogsDecl) decl_.literal = true;
    Log(DeclEvent::kLiteral, ch);
  }
  void GatherRun();
  void OpenBrace();
  void CountOpenBrace();
  void OpenBraceOutside();
  void OpenSkippedBlock();
  void CloseBrace();
  void SkipBody();

  bool OldStyleSemicolon(bool kept);

  void Cleared() {
    state_.clearedAt = cursor_.position;
    state_.clearedLine = cursor_.line;
  }
  // Nothing gathered outside a body: what came before (a body, a directive
  // line and the branches that it skipped) is no part of the next header.
  void ClearedIfEmpty() {
    if (!state_.inBody && decl_.length == 0 && !decl_.lost) Cleared();
  }
  // The comment that documents the header being reported, for the sink: an
  // old-style one (an empty text) begins after where the text was cleared
  // before it.
  void NoteComment() { NoteCommentFrom(decl_.length == 0 ? state_.oldStyleFrom : state_.clearedAt); }
  void NoteCommentFrom(std::size_t from) { sink_.comment = FindDocComment(cursor_.text, from, cursor_.position); }
  void NoteDropIn(std::size_t from, std::size_t to, const DeclBuffer& before);

  ByteBlock block_;       // the bytes of decl_
  char runStart_ = '\0';  // the last character before a run, while a drop in it is noted
  char spare_[16];        // decl_'s bytes when not even the first block could be had
  // A part that ends before the text does: its end is no end of the text.
  bool pauses_ = false;
  bool gaveUp_ = false;  // memory ran out
  const bool variables_;  // the sink wants the definitions of objects
  FoundSink& sink_;
  Reading& reading_;
};

template <typename Kernel, typename Reading>
void Machine<Kernel, Reading>::HandleDirective() {
  const Directive directive = SkipDirective();
  if (variables_ && directive == Directive::kOther) NoteExcludingWord();
  if (reading_.OnDirective(*this, directive)) Separate(true);
  ClearedIfEmpty();
}

template <typename Kernel, typename Reading>
inline void Machine<Kernel, Reading>::Gather(unsigned char ch) {
  decl_.MakeRoom(1, block_);
  const std::size_t drops = decl_.drops;
  const bool blankLast = decl_.lastAppended == ' ';
  const bool wasPending = decl_.dropPending;
  decl_.Gather(ch, cursor_.line);
  if (decl_.dropPending && !wasPending) {
    state_.dropFrom = cursor_.position;
    state_.dropLine = cursor_.line;
  }
  // A text that an empty line dropped is dropped in every alternative, and
  // before the character that dropped it, which begins the new text: there
  // the text was no longer separated nor its line empty.
  if (decl_.drops != drops) {
    state_.clearedAt = state_.dropFrom;
    state_.clearedLine = state_.dropLine;
    Log(DeclEvent::kClear, ClearedFields(blankLast, false, false));
  }
  Log(DeclEvent::kGather, ch);
}

// A semicolon outside a body hands the declaration before it to the
// old-style header; true when the text is kept on, the semicolon gathered
// into it: while a reading keeps header alternatives, an old-style header
// that began then is kept whole up to its body. `kept`: the text holds one
// kept so far (KeepsOldStyleText).
template <typename Kernel, typename Reading>
bool Machine<Kernel, Reading>::OldStyleSemicolon(bool kept) {
  const bool wasPending = state_.oldStyle.pending();
  if (kept) {
    DeclareKept(state_.oldStyle, decl_, decl_.keptLength);
  } else {
    state_.oldStyle.OnSemicolon(decl_.View(), decl_.hasOpenParen ? decl_.openAt : std::string_view::npos);
  }
  if (!state_.oldStyle.pending()) return false;
  if (!wasPending) state_.oldStyleFrom = state_.clearedAt;
  if constexpr (Reading::kLogsDecl) {
    // Only where the semicolon leaves nothing open: the text after it then
    // gathers as after a clear. Not a text with a literal in it, which the
    // alternatives could not read again as the machine read it.
    if ((kept || !wasPending) && decl_.nesting == 0 && !decl_.literal && reading_.KeepsOldStyleText()) {
      const unsigned char before = decl_.BeforeKeptSemicolon();
      Gather(';');
      decl_.AfterKeptSemicolon(before);
      return true;
    }
  }
  return false;
}

// Inside a body a brace only counts; outside one it decides what it opens.
template <typename Kernel, typename Reading>
inline void Machine<Kernel, Reading>::OpenBrace() {
  CountOpenBrace();
  if (!state_.inBody) OpenBraceOutside();
}

template <typename Kernel, typename Reading>
inline void Machine<Kernel, Reading>::CountOpenBrace() {
  if (state_.depth == state_.lowestDepth) state_.lowestOpenLine = cursor_.line;
  ++state_.depth;
}

// A body, or an initializer, is skipped up to the brace that closes it.
template <typename Kernel, typename Reading>
inline void Machine<Kernel, Reading>::OpenSkippedBlock() {
  state_.inBody = true;
  state_.bodyDepth = state_.depth - 1;
  state_.bodyLine = cursor_.line;
}

template <typename Kernel, typename Reading>
void Machine<Kernel, Reading>::OpenBraceOutside() {
  if (decl_.lost) {
    GiveUp();
    return;
  }
  // The body of an old-style definition kept whole: each alternative is the
  // prototype that its declarations define (ReportDecl). Any other text
  // after a kept one stands alone, as the plain reading would have it.
  const bool keptWhole = HoldsKeptOldStyle(state_, decl_);
  if (!keptWhole && KeepsOldStyleText(decl_)) {
    KeepTextAfter(decl_);
    state_.oldStyle.Drop();
  }
  if (variables_) VariableBrace();
  if (decl_.empty()) {
    // No header before it: the body of an old-style definition, if one is
    // pending, or a block that declares nothing; skipped either way.
    if (state_.oldStyle.failed()) {
      GiveUp();
      return;
    }
    if (const char* prototype = state_.oldStyle.Take()) {
      Report(prototype, std::strlen(prototype));
    } else if (state_.oldStyle.failed()) {
      GiveUp();
      return;
    }
    OpenSkippedBlock();
    Cleared();
    Log(DeclEvent::kClear);
    return;
  }
  if (!keptWhole) state_.oldStyle.Drop();
  if (decl_.hasAssignment && !keptWhole) {
    // An initializer: skipped like a body, never reported.
    OpenSkippedBlock();
  } else if (keptWhole || (decl_.hasOpenParen && decl_.hasCloseParen)) {
    if (!reading_.ReportAlternatives(*this)) ReportDecl();
    OpenSkippedBlock();
  }
  state_.oldStyle.Drop();
  decl_.Clear();
  Cleared();
  Log(DeclEvent::kClear);
}

// A body ends at the brace that brings the depth back to where it began.
template <typename Kernel, typename Reading>
inline void Machine<Kernel, Reading>::CloseBrace() {
  if (variables_ && !state_.inBody) VariableCloseBrace();
  --state_.depth;
  state_.oldStyle.Drop();
  if (state_.inBody && state_.depth == state_.bodyDepth) {
    state_.inBody = false;
    ClearedIfEmpty();
  }
  if (state_.depth < state_.lowestDepth) {
    state_.lowestDepth = state_.depth;
    if (!state_.strayClose) {
      state_.strayClose = true;
      state_.strayCloseLine = cursor_.line;
    }
  }
}

// Of the body's stops, the braces alone have these bits.
constexpr bool IsBodyBrace(unsigned char ch) { return (ch & ~6u) == ('{' & ~6u); }
constexpr bool BracesAloneMatch() {
  for (std::size_t i = 0; i < kBodyStops.count; ++i) {
    const auto ch = static_cast<unsigned char>(kBodyStops.chars[i]);
    if (IsBodyBrace(ch) != (ch == '{' || ch == '}')) return false;
  }
  return true;
}
static_assert(BracesAloneMatch(), "a body stop that passes for a brace");

// In a body only literals, directives, comments and braces matter. The
// kernel offers each of them in turn: braces are counted without a return
// to the main loop (and without a call, which would cost the kernel its
// registers), as the rules above count them inside a body, and one that
// ends the body is taken too; a slash that opens no comment is nothing here.
template <typename Kernel, typename Reading>
inline void Machine<Kernel, Reading>::SkipBody() {
  if (!Kernel::kBulkReads) return;
  const unsigned char* const text = cursor_.text;
  bool ended = false;
  std::int32_t lines = 0;
  const std::size_t at = Kernel::template ForEachStop<kBodyStops>(
      text, cursor_.position, cursor_.length, lines, [&](std::size_t stop) {
        const unsigned char ch = text[stop];
        if (IsBodyBrace(ch)) {
          // Inside a body the depth stays above the lowest reached and the
          // body's own, so of the brace rules only the count is left, and
          // the body's end: one step up or down, without a branch on which.
          state_.depth += static_cast<std::int32_t>((ch >> 1) & 1u) * 2 - 1;  // '{' 0x7B, '}' 0x7D
          state_.oldStyle.Drop();  // a closing brace's rule; nothing is pending in a body
          if (state_.depth != state_.bodyDepth) return false;
          state_.inBody = false;
          ended = true;
          return true;
        }
        return ch != '/' || !IsPlainSlash(text, stop);
      });
  SkipTo(cursor_, ended ? at + 1 : at, lines);
  // The brace that ends the body makes the line not empty, as the main
  // loop's rule does for every brace.
  if (ended) {
    decl_.lineEmpty = false;
    ClearedIfEmpty();
  }
}

// Outside a body, a run of declaration text up to the next character that
// the main loop must see, line breaks, carriage returns and stars included,
// gathered by the rule in a local copy of the buffer, and the text between
// the characters that the rule looks at (kGatherLooks) copied as it stands.
// The room for the run is made once: two bytes for each character at most.
template <typename Kernel, typename Reading>
inline void Machine<Kernel, Reading>::GatherRun() {
  if (!Kernel::kBulkReads) return;
  DeclBuffer before;
  // Whether the reading logs the run; when it does not, only a drop in it matters.
  const bool logsRun = Reading::kLogsDecl && reading_.LogsRuns();
  // Where the run set a drop pending or dropped the text is asked for the
  // alternatives and for the comment above a header, which begins after it.
  const bool notesDrops = Reading::kLogsDecl || sink_.comments;
  const std::size_t dropsBefore = decl_.drops;
  if (notesDrops) {
    // The run may grow the declaration's block, which frees the bytes that a copy of decl_ points to.
    before = decl_.WithLastOnly(runStart_);
  }
  const unsigned char* const text = cursor_.text;
  const std::size_t length = cursor_.length;
  std::size_t at = cursor_.position;
  const std::size_t start = at;
  std::int32_t lines = 0;
  while (at < length) {
    if (decl_.length + 2 >= decl_.capacity) decl_.MakeRoom(1, block_);
    const std::size_t limit = at + std::min(length - at, (decl_.capacity - 1 - decl_.length) / 2);
    std::size_t stored = decl_.length;
    unsigned char lastGathered = decl_.lastAppended;
    bool apart = decl_.separated;
    char* const out = decl_.data;
    while (at < limit) {
      const unsigned char raw = text[at];
      const unsigned flags = kChars.flags[raw];
      if ((flags & kGatherStop) != 0) break;
      decl_.Gather(raw, lines, out, stored, lastGathered, apart);
      ++at;
      // After a blank or tab the rule drops every blank, tab and carriage
      // return up to the next other character: the kernel steps over them,
      // where it also copies runs (on a path that gathers each character,
      // the test for them cost more than it saved, scan_bench).
      if (Kernel::kCopiesRuns && (flags & kBlank) != 0 && at < limit && kBlankRun.stops[text[at]]) {
        at = Kernel::template SpanOf<kBlankRun>(text, at + 1, limit);
      }
      // Up to the next character that the rule must look at, the rule
      // stores each one as it is and makes it lastAppended: so does a copy,
      // once the text is no longer apart. Each block of 32 characters is
      // classified once: the text between its looks is copied, and each
      // look but a stop is gathered by the rule, up to a line feed, which
      // leaves the text apart again. Only where the kernel finds the many
      // looks cheaply (kCopiesRuns).
      bool stopped = false;
      while (Kernel::kCopiesRuns && !apart && !stopped && at < limit) {
        const std::size_t base = at;
        std::uint32_t looks = Kernel::template StopsAhead<kGatherLooks>(text, base, limit);
        for (;;) {
          const std::size_t look = base + (looks == 0 ? 32 : static_cast<unsigned>(__builtin_ctz(looks)));
          if (look > at) {
            const std::size_t run = look - at;
            if (length - at >= 16 + run && decl_.capacity - stored >= 16 + run) {
              // Sixteen bytes at a time; what lands past the run is overwritten later.
              for (std::size_t from = 0; from < run; from += 16) std::memcpy(out + stored + from, text + at + from, 16);
              stored += run;
            } else {
              for (std::size_t from = at; from < look; ++from) out[stored++] = static_cast<char>(text[from]);
            }
            lastGathered = text[look - 1];
            at = look;
          }
          if (looks == 0 || at == limit) break;
          const unsigned char ch = text[at];
          const unsigned lookFlags = kChars.flags[ch];
          if ((lookFlags & kGatherStop) != 0) {
            stopped = true;
            break;
          }
          decl_.Gather(ch, lines, out, stored, lastGathered, apart);
          ++at;
          if (apart) break;
          // After a blank or tab, the blanks, tabs and carriage returns that the rule drops.
          if ((lookFlags & kBlank) != 0 && at < limit && kBlankRun.stops[text[at]]) {
            at = Kernel::template SpanOf<kBlankRun>(text, at + 1, limit);
          }
          if (at - base >= 32) break;
          looks &= ~((std::uint32_t{1} << (at - base)) - 1);
        }
      }
      if (stopped) break;
    }
    decl_.length = stored;
    decl_.lastAppended = lastGathered;
    decl_.separated = apart;
    if (at < limit) break;
  }
  if (notesDrops && (decl_.drops != dropsBefore || (decl_.dropPending && !before.dropPending))) {
    NoteDropIn(start, at, before);
  }
  if constexpr (Reading::kLogsDecl) {
    if (logsRun) {
      if (at != start) reading_.LogRange(text, start, at, before, decl_.drops != dropsBefore, decl_.length);
    } else if (decl_.drops != dropsBefore) {
      reading_.DroppedUnlogged(decl_.length);
    }
  }
  SkipTo(cursor_, at, lines);
}

// A run gathered at once set a drop pending or dropped the text (an empty
// line ended a macro call): where, gathered again by the rule from the
// run's start (`before`). Rare; without the memory for it both are told
// from the run's start.
template <typename Kernel, typename Reading>
void Machine<Kernel, Reading>::NoteDropIn(std::size_t from, std::size_t to, const DeclBuffer& before) {
  if (!before.dropPending) {
    state_.dropFrom = from;
    state_.dropLine = cursor_.line;
  }
  const auto dropped = [this](std::size_t, bool) {
    state_.clearedAt = state_.dropFrom;
    state_.clearedLine = state_.dropLine;
  };
  ByteBlock room;
  const auto pending = [this](std::size_t at, std::int32_t lines) {
    state_.dropFrom = at + 1;
    state_.dropLine = cursor_.line + lines;
  };
  if (!GatherAgain(room, before, cursor_.text, from, to, pending, dropped) && decl_.drops != before.drops) {
    dropped(from, false);
  }
}

// Kept out of line, apart from the setup: the loop keeps its registers.
template <typename Kernel, typename Reading>
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void Machine<Kernel, Reading>::Run() {
  for (;;) {
    // After a slash the next character needs a look: it may open a comment.
    if (!slashPending_) {
      if (state_.inBody) {
        SkipBody();
      } else {
        GatherRun();
      }
    }
    if (!NextChar(cursor_)) {
      if (decl_.lost) GiveUp();
      if (!gaveUp_ && reading_.OnTextEnd(*this)) {
        ClearedIfEmpty();
        continue;
      }
      if (!pauses_) state_.oldStyle.Drop();
      return;
    }
    const unsigned char ch = cursor_.current;
    const CharClass kind = ClassOf(ch);
    if (slashPending_) {
      // The slash before this character opened no comment: outside a body it is text.
      slashPending_ = false;
      if (kind != kStar && kind != kSlash && !state_.inBody) Gather('/');
    }
    // Whatever is neither a blank nor a line end makes the line not empty;
    // gathering tells blanks apart itself.
    if (kind != kStar && kind != kLineFeed && kind != kHash && kind != kOther && kind != kBackslash) {
      decl_.lineEmpty = false;
      Log(DeclEvent::kNotEmpty);
    }
    switch (kind) {
      case kSlash:
        if (this->SkipLineComment()) {
          Separate(true);
          continue;
        }
        // A star right after it is taken now, by the star's own case, rather
        // than on the loop's next turn.
        if (cursor_.position >= cursor_.length || cursor_.text[cursor_.position] != '*') {
          slashPending_ = true;
          continue;
        }
        NextChar(cursor_);
        [[fallthrough]];
      case kStar:
        if (this->HandleStar()) {
          Separate(false);
        } else if (!state_.inBody) {
          Gather('*');
        }
        continue;
      case kLineFeed:
        if (state_.inBody) {
          ++cursor_.line;
        } else {
          Gather('\n');
        }
        continue;
      case kDoubleQuote:
        if (state_.inBody) {
          this->template SkipStringLiteral<false>();
        } else {
          this->template SkipStringLiteral<true>();
        }
        continue;
      case kHash:
        HandleDirective();
        continue;
      case kSingleQuote:
        if (this->IsDigitSeparator()) {
          if (!state_.inBody) Gather(ch);
        } else if (state_.inBody) {
          this->template SkipCharLiteral<false>();
        } else {
          this->template SkipCharLiteral<true>();
        }
        continue;
      case kBackslash:
        // Outside bodies a backslash before a line end joins the lines: it
        // is not gathered, and the line end is no break.
        if (state_.inBody) continue;
        if (SpliceFollows(cursor_)) {
          ReadSplice(cursor_);
        } else {
          Gather(ch);
        }
        continue;
      case kSemicolon:
        // Outside bodies it may end an old-style header or a declaration of its parameters.
        if (decl_.lost) {
          GiveUp();
          continue;
        }
        // In a body nothing is gathered, and the bulk paths never stop there.
        if (state_.inBody) {
          decl_.Clear();
          continue;
        }
        {
          // What follows an old-style header's text kept whole is no definition of objects.
          const bool afterOldStyle = KeepsOldStyleText(decl_);
          const bool kept = OldStyleSemicolon(afterOldStyle);
          if (variables_) EndVariable(afterOldStyle);
          if (kept) continue;
        }
        decl_.Clear();
        Cleared();
        Log(DeclEvent::kClear);
        continue;
      case kOpenBrace:
        OpenBrace();
        continue;
      case kCloseBrace:
        CloseBrace();
        continue;
      default:
        if (!state_.inBody) Gather(ch);
        continue;
    }
  }
}

// Outermost first: the braces outside bodies, the body, then the comment or
// literal that the text ends in; after a reading that gave up, what it
// reached, which nothing shows. A stray closing brace always comes before
// the outermost unmatched opening one.
template <typename Kernel, typename Reading>
OpenList Machine<Kernel, Reading>::End() const {
  OpenList end;
  auto add = [&end](OpenConstruct construct, std::int32_t line) { end.items[end.count++] = {construct, line}; };
  if (state_.strayClose) add(OpenConstruct::kCloseBrace, state_.strayCloseLine);
  const std::int32_t outsideDepth = state_.inBody ? state_.bodyDepth : state_.depth;
  if (outsideDepth > state_.lowestDepth) add(OpenConstruct::kOpenBrace, state_.lowestOpenLine);
  if (state_.inBody) add(OpenConstruct::kBody, state_.bodyLine);
  if (state_.endsInsideAny) add(state_.endsInside, state_.endsInsideLine);
  end.outOfMemory = gaveUp_;
  return end;
}

// One scan of `text` with `Reading`, made of `arguments`.
template <typename Kernel, typename Reading, typename... Arguments>
OpenList Read(const char* text, FoundSink& sink, Arguments&... arguments) {
  Reading reading(arguments...);
  Machine<Kernel, Reading> machine(text, sink, reading);
  machine.Run();
  return machine.End();
}

}  // namespace
}  // namespace declex::machine

#endif  // DECLEX_STATE_MACHINE_H_
