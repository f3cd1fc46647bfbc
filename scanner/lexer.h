// The lexical constructs that the state machine (state_machine.h) steps
// over or takes whole: comments, string and character literals, digit
// separators, preprocessor lines and the text of inactive branches. Each
// is read by its rule alone; what a literal adds to the declaration text,
// and what the reading is told of skipped directives, the machine decides
// (TakeLiteral, Gather, its reading).
#ifndef DECLEX_LEXER_H_
#define DECLEX_LEXER_H_

#include "machine_state.h"

namespace declex::machine {
namespace {

using bulk::StopSet;
using bulk::StopsOf;

// The stops of each skipper; the kernel steps over the others. Carriage
// returns are never stops: NextChar never shows them.
constexpr StopSet kBlockCommentStops = StopsOf(Bit(kSlash));
constexpr StopSet kLineCommentStops = StopsOf(Bit(kLineFeed));
constexpr StopSet kStringStops = StopsOf(Bit(kDoubleQuote) | Bit(kLineFeed), "\\");
constexpr StopSet kCharStops = StopsOf(Bit(kSingleQuote) | Bit(kLineFeed), "\\");
constexpr StopSet kDirectiveStops = StopsOf(Bit(kSlash) | Bit(kStar) | Bit(kLineFeed));
constexpr StopSet kSkippedTextStops = StopsOf(Bit(kLineFeed) | Bit(kSlash) | Bit(kStar) | Bit(kHash), " \t");
constexpr StopSet kSkippedLineStops = StopsOf(Bit(kLineFeed) | Bit(kSlash) | Bit(kStar));

// A slash at `at` that cannot open a comment: the next character is neither
// a slash nor a star. A carriage return hides what follows, so it does not
// count as such. The text ends with a NUL, which may be read.
inline bool IsPlainSlash(const unsigned char* text, std::size_t at) {
  const unsigned char next = text[at + 1];
  return next != '/' && next != '*' && next != '\r';
}

// Out of line: a step reaches the mark once in many.
#if defined(__GNUC__)
__attribute__((noinline, cold))
#endif
inline void ReachMark(SourceCursor& cursor) {
  ScanProgress& progress = *cursor.progress;
  progress.Passed(cursor.position);
  cursor.mark = progress.mark;
  cursor.length = std::min(cursor.length, std::max(progress.length, cursor.position));
}

// Moves the cursor over text that holds nothing the caller must see, to
// `position`, the line feeds in it being `lines`, as if it had been read one
// character at a time. The last visible character becomes current; previous
// is left for the caller's next NextChar, which always follows and overwrites
// it. True when it stepped over a visible character.
inline bool SkipTo(SourceCursor& cursor, std::size_t position, std::int32_t lines) {
  const unsigned char* const text = cursor.text;
  const std::size_t start = cursor.position;
  cursor.position = position;
  cursor.line += lines;
  if (position >= cursor.mark) ReachMark(cursor);
  std::size_t last = position;
  while (last > start && text[last - 1] == '\r') --last;
  if (last == start) return false;
  cursor.current = text[last - 1];
  return true;
}

// Whether a backslash that was just read, the cursor being after it, stands
// directly before a line end (carriage returns are invisible).
inline bool SpliceFollows(const SourceCursor& cursor) {
  std::size_t at = cursor.position;
  while (at < cursor.length && cursor.text[at] == '\r') ++at;
  return at < cursor.length && cursor.text[at] == '\n';
}

// Reads up to the line feed that SpliceFollows saw, and counts it.
inline void ReadSplice(SourceCursor& cursor) {
  while (NextChar(cursor) && cursor.current != '\n') {
  }
  ++cursor.line;
}

Directive ClassifyDirective(std::string_view word, bool zeroAlone) {
  if (word == "if") return zeroAlone ? Directive::kOpenFalse : Directive::kOpen;
  if (word == "ifdef" || word == "ifndef") return Directive::kOpen;
  if (word == "elif" || word == "elifdef" || word == "elifndef" || word == "else") return Directive::kBranch;
  if (word == "endif") return Directive::kClose;
  return Directive::kOther;
}

// The skippers of one machine, `Machine`, which derives from this and
// owns the state (MachineState) that they move through.
// `Kernel`: a form of bulk.h.
template <typename Kernel, typename Machine>
class Lexer : protected MachineState {
 protected:
  // Steps over everything up to the next stop of `set`.
  template <const StopSet& set>
  bool SkipQuiet() {
    if (!Kernel::kBulkReads) return false;
    std::int32_t lines = 0;
    const std::size_t position = Kernel::template FindStop<set>(cursor_.text, cursor_.position, cursor_.length, lines);
    return SkipTo(cursor_, position, lines);
  }

  bool SkipLineComment();
  bool HandleStar();
  template <bool gather>
  void SkipStringLiteral();
  template <bool gather>
  void SkipCharLiteral();
  bool IsDigitSeparator();
  // The directive whose hash was just read; its span becomes the last directive's.
  Directive SkipDirective();
  Directive SkipInactiveText(bool stopAtBranch);

  void EndsInside(OpenConstruct construct, std::int32_t line) {
    state_.endsInsideAny = true;
    state_.endsInside = construct;
    state_.endsInsideLine = line;
  }

 private:
  Machine& Self() { return static_cast<Machine&>(*this); }

  template <bool gather>
  void TakeLiteralText(std::size_t from, bool stepped, bool& heldBackslash);
  template <bool gather>
  void TakeLiteralChar(unsigned char ch, bool& heldBackslash);
  Directive ReadDirective();
};

// A slash opens a line comment when the character before it is a slash too.
template <typename Kernel, typename Machine>
bool Lexer<Kernel, Machine>::SkipLineComment() {
  if (cursor_.previous != '/') return false;
  ReadLineComment(cursor_, [this] { SkipQuiet<kLineCommentStops>(); });
  return true;
}

// A star after a slash opens a block comment.
template <typename Kernel, typename Machine>
bool Lexer<Kernel, Machine>::HandleStar() {
  if (cursor_.previous != '/') return false;
  const std::int32_t start = cursor_.line;
  if (!ReadBlockComment(cursor_, [this] { SkipQuiet<kBlockCommentStops>(); })) {
    EndsInside(OpenConstruct::kBlockComment, start);
  }
  return true;
}

// Outside a body a literal is part of the declaration text, as it stands:
// its characters are gathered without the blank rules and never count as
// marks, except a line feed and a backslash directly before one. Text that
// the kernel stepped over, [from, position), holds neither (nor anything
// but carriage returns when not `stepped`).
template <typename Kernel, typename Machine>
template <bool gather>
inline void Lexer<Kernel, Machine>::TakeLiteralText(std::size_t from, bool stepped, bool& heldBackslash) {
  if (!gather || !stepped) return;
  if (heldBackslash) {
    heldBackslash = false;
    Self().TakeLiteral('\\');
  }
  for (std::size_t at = from; at < cursor_.position; ++at) {
    if (cursor_.text[at] == '\r') continue;
    Self().TakeLiteral(cursor_.text[at]);
  }
}

template <typename Kernel, typename Machine>
template <bool gather>
inline void Lexer<Kernel, Machine>::TakeLiteralChar(unsigned char ch, bool& heldBackslash) {
  if (!gather) return;
  if (heldBackslash) {
    heldBackslash = false;
    if (ch == '\n') return;
    Self().TakeLiteral('\\');
  }
  if (ch == '\\') {
    heldBackslash = true;
  } else if (ch != '\n') {
    Self().TakeLiteral(ch);
  }
}

// A double quote ends the literal unless an odd run of backslashes precedes it.
template <typename Kernel, typename Machine>
template <bool gather>
void Lexer<Kernel, Machine>::SkipStringLiteral() {
  const std::int32_t start = cursor_.line;
  if (gather) Self().Gather('"');
  bool escaped = false;
  bool heldBackslash = false;
  for (;;) {
    const std::size_t from = cursor_.position;
    const bool stepped = SkipQuiet<kStringStops>();
    if (stepped) escaped = false;
    TakeLiteralText<gather>(from, stepped, heldBackslash);
    if (!NextChar(cursor_)) {
      TakeLiteralText<gather>(cursor_.position, true, heldBackslash);
      EndsInside(OpenConstruct::kStringLiteral, start);
      return;
    }
    const unsigned char ch = cursor_.current;
    TakeLiteralChar<gather>(ch, heldBackslash);
    if (ch == '\n') ++cursor_.line;
    if (ch == '"') {
      if (!escaped) return;
      escaped = false;
    } else {
      escaped = ch == '\\' && !escaped;
    }
  }
}

// Every backslash that directly follows a backslash flips the toggle; a quote
// closes the literal when the toggle is set or no backslash precedes it.
template <typename Kernel, typename Machine>
template <bool gather>
void Lexer<Kernel, Machine>::SkipCharLiteral() {
  const std::int32_t start = cursor_.line;
  if (gather) Self().Gather('\'');
  bool toggle = false;
  bool heldBackslash = false;
  for (;;) {
    const std::size_t from = cursor_.position;
    TakeLiteralText<gather>(from, SkipQuiet<kCharStops>(), heldBackslash);
    if (!NextChar(cursor_)) {
      TakeLiteralText<gather>(cursor_.position, true, heldBackslash);
      EndsInside(OpenConstruct::kCharLiteral, start);
      return;
    }
    const unsigned char ch = cursor_.current;
    TakeLiteralChar<gather>(ch, heldBackslash);
    if (ch == '\n') ++cursor_.line;
    if (ch == '\\' && cursor_.previous == '\\') toggle = !toggle;
    if (ch == '\'' && (toggle || cursor_.previous != '\\')) return;
  }
}

// A single quote right after a run of word characters and digit separators
// that begins with a digit is a digit separator (1'000, 0x7F'FF), part of
// the number; after any other run (u8'a', L'x') it opens a literal. The run
// is looked at backwards up to the last separator, so that each character
// is looked at once. Carriage returns and a backslash before a line end
// are not in the way, as they are not in the declaration text.
template <typename Kernel, typename Machine>
bool Lexer<Kernel, Machine>::IsDigitSeparator() {
  const unsigned char* const text = cursor_.text;
  const std::size_t quote = cursor_.position - 1;
  // The place after the visible character before `at`.
  auto visibleBefore = [text](std::size_t at) {
    for (;;) {
      while (at > 0 && text[at - 1] == '\r') --at;
      if (at == 0 || text[at - 1] != '\n') return at;
      std::size_t splice = at - 1;
      while (splice > 0 && text[splice - 1] == '\r') --splice;
      if (splice == 0 || text[splice - 1] != '\\') return at;
      at = splice - 1;
    }
  };
  std::size_t run = quote;
  for (std::size_t at = visibleBefore(run); at > 0 && IsWordChar(text[at - 1]); at = visibleBefore(run)) run = at - 1;
  const std::size_t before = visibleBefore(run);
  const bool separator = (before > 0 && text[before - 1] == '\'' && before - 1 == lastSeparator_) ||
                         (run < quote && IsDigit(static_cast<char>(text[run])));
  if (separator) lastSeparator_ = quote;
  return separator;
}

// A preprocessor line runs to a line feed that no backslash precedes, or to
// the end of a line comment in it. Comments are recognised in it; quotes are
// ordinary there. The word after the hash (blanks and tabs may come between)
// names the directive; for "if" the line is also checked for an expression
// that is the digit 0 alone, comments and blanks aside.
template <typename Kernel, typename Machine>
Directive Lexer<Kernel, Machine>::SkipDirective() {
  directiveStart_ = cursor_.position - 1;
  const Directive directive = ReadDirective();
  directiveEnd_ = cursor_.position;
  return directive;
}

template <typename Kernel, typename Machine>
Directive Lexer<Kernel, Machine>::ReadDirective() {
  enum { kBeforeWord, kInWord, kAfterWord } state = kBeforeWord;
  char word[8];
  std::size_t wordLength = 0;
  bool wordTooLong = false;
  int zeros = 0;
  bool other = false;
  auto classify = [&] {
    if (wordTooLong) return Directive::kOther;
    return ClassifyDirective(std::string_view(word, wordLength), zeros == 1 && !other);
  };

  while (NextChar(cursor_)) {
    const unsigned char ch = cursor_.current;
    if (state != kAfterWord) {
      if (state == kBeforeWord && (ch == ' ' || ch == '\t')) continue;
      // A spliced line goes on with the word, as the preprocessor reads it.
      if (ch == '\\' && SpliceFollows(cursor_)) {
        ReadSplice(cursor_);
        continue;
      }
      if (IsWordChar(ch)) {
        state = kInWord;
        if (wordLength < sizeof word) {
          word[wordLength++] = static_cast<char>(ch);
        } else {
          wordTooLong = true;
        }
        continue;
      }
      state = kAfterWord;
      if (wordLength == 0) wordTooLong = true;  // no word: nothing to recognise
    }

    // A slash that opened no comment, or a backslash that continued no line,
    // is part of the expression. Either is known only now.
    if ((cursor_.previous == '/' && ch != '*' && ch != '/') || (cursor_.previous == '\\' && ch != '\n')) {
      other = true;
    }
    switch (ch) {
      case '/':
        if (SkipLineComment()) return classify();
        break;
      case '*':
        if (!HandleStar()) other = true;
        break;
      case '\n':
        ++cursor_.line;
        if (cursor_.previous != '\\') return classify();
        break;
      case ' ':
      case '\t':
      case '\\':
        break;
      case '0':
        ++zeros;
        break;
      default:
        // From here on the zeros of an "if" cannot matter any more.
        other = true;
        SkipQuiet<kDirectiveStops>();
        break;
    }
  }
  return classify();
}

// Skips the text of inactive branches, nested groups whole, up to the endif
// of the group (its line included), or, with `stopAtBranch`, up to the first
// further branch of the group, whose own line is then skipped too. Only
// comments and line feeds are recognised, and a directive counts only at the
// start of a line. kBranch when it stopped at a branch, kClose at the endif,
// kOther at the end of the text. Nesting is a count: no depth of groups
// costs more than a number.
template <typename Kernel, typename Machine>
Directive Lexer<Kernel, Machine>::SkipInactiveText(bool stopAtBranch) {
  std::size_t nesting = 0;
  bool atLineStart = true;
  for (;;) {
    // Past the start of a line only line feeds and comments matter.
    if (!atLineStart) {
      SkipQuiet<kSkippedLineStops>();
    } else if (SkipQuiet<kSkippedTextStops>()) {
      atLineStart = false;
    }
    if (!NextChar(cursor_)) {
      Self().reading_.OnSkippedToEnd(Self(), nesting);
      return Directive::kOther;
    }
    const unsigned char ch = cursor_.current;
    // A slash that opened no comment is an ordinary character.
    if (cursor_.previous == '/' && ch != '*' && ch != '/') atLineStart = false;
    switch (ch) {
      case '\n':
        ++cursor_.line;
        atLineStart = cursor_.previous != '\\';
        break;
      case ' ':
      case '\t':
        break;
      case '/':
        if (SkipLineComment()) atLineStart = true;
        break;
      case '*':
        if (!HandleStar()) atLineStart = false;
        break;
      case '#': {
        if (!atLineStart) break;
        const Directive directive = SkipDirective();
        Self().reading_.OnSkippedDirective(Self(), directive, nesting);
        switch (directive) {
          case Directive::kOpen:
          case Directive::kOpenFalse:
            ++nesting;
            break;
          case Directive::kBranch:
            if (nesting == 0 && stopAtBranch) return Directive::kBranch;
            break;
          case Directive::kClose:
            if (nesting == 0) return Directive::kClose;
            --nesting;
            break;
          case Directive::kOther:
            break;
        }
        break;
      }
      default:
        atLineStart = false;
        break;
    }
  }
}

}  // namespace
}  // namespace declex::machine

#endif  // DECLEX_LEXER_H_
