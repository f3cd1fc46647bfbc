// One pass over C source: a state machine that steps over comments,
// literals and preprocessor lines, gathers declaration text outside bodies
// and reports it at the brace that opens a body. It reads one character
// ahead in one place only, to know whether a slash opens a comment. (Asked
// to read every branch, it reads each later branch of a group twice: once
// to find where the branch ends, once as code.)
//
// Each rule is stated once, below. The fast paths reuse them: a bulk kernel
// (bulk.h) finds the next character that a rule must see and counts the line
// feeds on the way; runs of declaration text are gathered by the same rule
// as single characters. This file is built once per kernel form (and once
// with no bulk reads at all, for the fuzz differential); each build gives
// one entry point of paths.h.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "old_style.h"
#include "paths.h"
#include "scan.h"
#include "source_cursor.h"

#if defined(DECLEX_BULK_SSE2) && !defined(__SSE2__)
// The processor is known to have SSE2 when this build runs (see scan.cpp).
#pragma GCC target("sse2")
#endif
#include "bulk.h"

namespace {

#if defined(DECLEX_CHAR_BY_CHAR)
// The plain model, for the differential fuzz test: nothing is read in bulk.
constexpr bool kBulkReads = false;
using Kernel = declex::bulk::Portable;
#elif defined(DECLEX_BULK_SSE2)
constexpr bool kBulkReads = true;
using Kernel = declex::bulk::Sse2;
#else
constexpr bool kBulkReads = true;
using Kernel = declex::bulk::Portable;
#endif

using declex::bulk::StopSet;

// The characters that each skipping loop must look at; the kernel steps
// over the others. Carriage returns are never stops: NextChar never shows them.
constexpr StopSet kBodyStops = "\"#'/{}";  // a star matters only after a slash
constexpr StopSet kBlockCommentStops = "/";
constexpr StopSet kLineCommentStops = "\n";
constexpr StopSet kStringStops = "\"\\\n";
constexpr StopSet kCharStops = "'\\\n";
constexpr StopSet kDirectiveStops = "/*\n";
constexpr StopSet kSkippedTextStops = "\n/*# \t";
constexpr StopSet kSkippedLineStops = "\n/*";
// What a run of declaration text stops at: the main loop's own cases, other
// than the line feeds and stars that gathering takes.
constexpr StopSet kGatherStops = "\"#'/;{}";

constexpr unsigned char kWordChar = 1 << 0;
constexpr unsigned char kDeclMark = 1 << 1;    // what decides the meaning of a brace
constexpr unsigned char kBlank = 1 << 2;
constexpr unsigned char kLineEnd = 1 << 3;
constexpr unsigned char kGatherStop = 1 << 4;

struct CharTable {
  unsigned char flags[256];
  unsigned char gathered[256];  // what gathering stores: a tab as a blank

  constexpr CharTable() : flags(), gathered() {
    for (int ch = 0; ch <= 0xFF; ++ch) gathered[ch] = static_cast<unsigned char>(ch);
    gathered[static_cast<unsigned char>('\t')] = ' ';
    auto mark = [this](std::string_view chars, unsigned char flag) {
      for (char ch : chars) flags[static_cast<unsigned char>(ch)] |= flag;
    };
    mark("()[]=", kDeclMark);
    mark(" \t", kBlank);
    mark("\r\n", kLineEnd);
    mark(kGatherStops, kGatherStop);
    mark("_0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", kWordChar);
    for (int ch = 0x80; ch <= 0xFF; ++ch) flags[ch] |= kWordChar;
  }
};

constexpr CharTable kChars;

bool IsWordChar(unsigned char ch) { return (kChars.flags[ch] & kWordChar) != 0; }

// A slash at `at` that cannot open a comment: the next character is neither
// a slash nor a star. A carriage return hides what follows, so it does not
// count as such. The text ends with a NUL, which may be read.
inline bool IsPlainSlash(const unsigned char* text, std::size_t at) {
  const unsigned char next = text[at + 1];
  return next != '/' && next != '*' && next != '\r';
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
  std::size_t last = position;
  while (last > start && text[last - 1] == '\r') --last;
  if (last == start) return false;
  cursor.current = text[last - 1];
  return true;
}

// Steps over everything up to the next stop of `set`.
template <const StopSet& set>
inline bool SkipQuiet(SourceCursor& cursor) {
  if (!kBulkReads) return false;
  std::int32_t lines = 0;
  const std::size_t position = Kernel::FindStop<set>(cursor.text, cursor.position, cursor.length, lines);
  return SkipTo(cursor, position, lines);
}

// The declaration gathered since the last clear, and what gathering needs to
// carry from one character to the next. A plain record: a run of text is
// gathered with the busiest fields in registers. It keeps its length, so an append never
// rescans the text; the scanner owns the block.
struct DeclBuffer {
  static constexpr std::size_t kInitialCapacity = 512;

  char* data = nullptr;
  std::size_t length = 0;
  std::size_t capacity = 0;
  bool lost = false;           // a character could not be stored
  bool hasOpenParen = false;
  bool hasCloseParen = false;
  bool hasAssignment = false;  // an "=" outside parentheses and brackets
  int nesting = 0;             // open parentheses and brackets
  // These survive a clear.
  unsigned char lastAppended = '\0';  // the last character gathered, stars aside
  bool separated = false;      // a line break, comment or directive since then
  bool lineEmpty = false;      // the line so far holds only blanks, tabs and CRs
  bool dropPending = false;    // an empty line ended a macro call: drop the text at the next character

  bool empty() const { return length == 0 && !lost; }

  void Clear() {
    length = 0;
    lost = false;
    hasOpenParen = hasCloseParen = hasAssignment = false;
    nesting = 0;
    dropPending = false;
  }

  // Room for one more character and the blank before it. A block that cannot
  // grow marks the declaration lost: it is then never reported, since it
  // would be cut, but its parentheses still decide what its brace opens; its
  // characters go on into the block from its start.
  void MakeRoom(std::size_t characters, const char* spare) {
    if (length + 2 * characters < capacity) return;
    if (data != spare && capacity <= static_cast<std::size_t>(-1) / 2) {
      char* grown = static_cast<char*>(std::realloc(data, capacity * 2));
      if (grown != nullptr) {
        data = grown;
        capacity *= 2;
        return;
      }
    }
    lost = true;
    length = 0;
  }

  // The gathering rule, for one character outside a body; there must be room
  // for two. Carriage returns vanish; line feeds are counted in `lines`.
  // Tabs count as blanks and runs of blanks become one, never the first
  // character. Two word characters that a line break, comment or directive
  // separated get one blank between them, so that words never fuse. A star
  // is gathered without becoming lastAppended, so a blank after it is
  // dropped when a blank came before it.
  //
  // An empty line ends a macro call, not a header: met while the text holds
  // no open parenthesis or bracket, it drops the text at the next character
  // gathered other than a blank or tab, unless a semicolon or a brace comes
  // first. Until that character the text stays separated, so the common
  // case below needs to test nothing else.
  void Gather(unsigned char raw, std::int32_t& lines) { Gather(raw, lines, data, length, lastAppended, separated); }

  // The same rule, with the fields that change at nearly every character
  // given by reference, so that a run of text keeps them in registers.
  void Gather(unsigned char raw, std::int32_t& lines, char* const out, std::size_t& stored,
              unsigned char& lastGathered, bool& apart) {
    const unsigned flags = kChars.flags[raw];
    const bool blank = (flags & kBlank) != 0;
    if (((flags & (kLineEnd | kDeclMark)) != 0) | (apart & !blank)) {
      if (raw == '\r') return;
      if (raw == '\n') {
        ++lines;
        if (lineEmpty && nesting == 0 && (stored != 0 || lost)) dropPending = true;
        lineEmpty = true;
        apart = true;
        return;
      }
      if (apart && !blank) {
        apart = false;
        lineEmpty = false;
        if (dropPending) {
          Clear();
          stored = 0;
        }
        if (stored != 0 && IsWordChar(static_cast<unsigned char>(out[stored - 1])) && (flags & kWordChar) != 0) {
          out[stored++] = ' ';
        }
      }
      if ((flags & kDeclMark) != 0) NoteMark(raw);
    }
    // Without a branch: blanks, tabs, stars and the rest take the same steps.
    const unsigned char ch = kChars.gathered[raw];
    out[stored] = static_cast<char>(ch);
    stored += !(blank & ((lastGathered == ' ') | (stored == 0)));
    lastGathered = raw == '*' ? lastGathered : ch;
  }

  void NoteMark(unsigned char ch) {
    switch (ch) {
      case '(': hasOpenParen = true; ++nesting; break;
      case '[': ++nesting; break;
      case ')': hasCloseParen = true; if (nesting > 0) --nesting; break;
      case ']': if (nesting > 0) --nesting; break;
      case '=': if (nesting == 0) hasAssignment = true; break;
      default: break;
    }
  }

  // Something other than a blank makes the line not empty; what ends the
  // line (a line comment, a directive) starts the next one afresh.
  void Separate(bool atLineStart) {
    separated = true;
    lineEmpty = atLineStart;
  }

  const char* Text() {
    data[length] = '\0';
    return data;
  }
};

// What the word after a hash makes of a preprocessor line.
enum class Directive { kOther, kOpen, kOpenFalse, kBranch, kClose };

Directive ClassifyDirective(std::string_view word, bool zeroAlone) {
  if (word == "if") return zeroAlone ? Directive::kOpenFalse : Directive::kOpen;
  if (word == "ifdef" || word == "ifndef") return Directive::kOpen;
  if (word == "elif" || word == "elifdef" || word == "elifndef" || word == "else") return Directive::kBranch;
  if (word == "endif") return Directive::kClose;
  return Directive::kOther;
}

// Reports carry no conditions until every branch is read.
const std::vector<declex::ConditionGroup> kNoConditions;

// What every branch of a group starts from: the per-scan state other than
// the reading position.
// What the scan has seen besides the declaration text: the state that each
// branch of a conditional group starts from, saved and restored whole.
struct ScanState {
  declex::OldStyleHeader oldStyle;
  bool inBody = false;          // in a reported body or an initializer
  std::int32_t depth = 0;
  std::int32_t bodyDepth = 0;   // the depth before the body's opening brace
  std::int32_t bodyLine = 0;    // the line of the body's opening brace
  // Brace matching for what the end leaves open. A closing brace matches the
  // latest unmatched opening one, so the outermost unmatched opening brace is
  // the last one met at the lowest depth reached so far.
  std::int32_t lowestDepth = 0;
  std::int32_t lowestOpenLine = 0;
  bool strayClose = false;
  std::int32_t strayCloseLine = 0;
  // A comment or literal that the end of the text cut short.
  bool endsInsideAny = false;
  declex::OpenConstruct endsInside = declex::OpenConstruct::kBlockComment;
  std::int32_t endsInsideLine = 0;
};

struct Snapshot {
  DeclBuffer decl;          // its fields; the text is in `text`
  declex::ByteBlock text;
  ScanState state;
};

// A conditional group open while every branch is read.
struct Group {
  std::uint32_t id;
  Snapshot start;  // at its opening directive
};

// Later branches are read by nested scans; deeper than this they are
// skipped, as in the default mode, so that no text can exhaust the stack.
constexpr int kMaxNestedScans = 64;

class PrototypeScanner {
 public:
  PrototypeScanner(const char* text, declex::ReportConsumer& consumer, declex::paths::Conditions* conditions)
      : consumer_(consumer), conditions_(conditions) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    StartCursor(cursor_, bytes, text != nullptr ? Kernel::TextLength(bytes) : 0);
    decl_.data = static_cast<char*>(std::calloc(DeclBuffer::kInitialCapacity, 1));
    decl_.capacity = DeclBuffer::kInitialCapacity;
    if (decl_.data == nullptr) {
      // Short headers are still whole; longer ones are lost.
      decl_.data = spare_;
      decl_.capacity = sizeof spare_;
    }
  }
  ~PrototypeScanner() {
    if (decl_.data != spare_) std::free(decl_.data);
    while (groupCount_ > 0) PopGroup();
    std::free(groups_);
  }
  PrototypeScanner(const PrototypeScanner&) = delete;
  PrototypeScanner& operator=(const PrototypeScanner&) = delete;

  void Run();
  // What the text leaves open; valid after Run.
  declex::paths::OpenList End() const;
  // everyBranch only: the id of the text's own include guard, or 0.
  std::uint32_t IncludeGuard() const;

 private:
  bool SkipLineComment();
  bool HandleStar();
  void SkipStringLiteral();
  void SkipCharLiteral();
  Directive SkipDirective();
  Directive ReadDirective();
  Directive SkipInactiveText(bool stopAtBranch);

  void HandleDirective();
  void HandleEveryBranch(Directive directive);
  void ReadLaterBranches();
  void CloseGroup();
  void Save(Snapshot& snapshot) const;
  void Restore(const Snapshot& snapshot);
  bool PushGroup();
  void PopGroup();
  std::string_view DirectiveText(std::size_t start, std::size_t end);
  void NoteGuard(Directive directive);
  void Gather(unsigned char ch);
  void GatherRun();
  void OpenBrace();
  void CountOpenBrace();
  void OpenBraceOutside();
  void CloseBrace();
  void Report(const char* text, std::size_t length);
  void SkipBody();

  void EndsInside(declex::OpenConstruct construct, std::int32_t line) {
    state_.endsInsideAny = true;
    state_.endsInside = construct;
    state_.endsInsideLine = line;
  }

  SourceCursor cursor_;
  declex::ReportConsumer& consumer_;
  DeclBuffer decl_;
  char spare_[16];
  ScanState state_;
  bool slashPending_ = false;    // a slash not yet known to open a comment
  int openGroups_ = 0;           // conditional groups whose live branch is being scanned

  // Every branch: the open groups, innermost last, each in a block of its own.
  declex::paths::Conditions* conditions_;  // null: the first live branch alone
  Group** groups_ = nullptr;
  std::size_t groupCount_ = 0;
  std::size_t groupCapacity_ = 0;
  std::uint32_t lastGroupId_ = 0;
  int nestedScans_ = 0;
  std::size_t floor_ = 0;        // the groups open when the text being read began
  int phantomGroups_ = 0;        // groups read as the dialog reads them, for want of memory
  // The last directive: where its hash was and where it ended.
  std::size_t directiveStart_ = 0;
  std::size_t directiveEnd_ = 0;
  declex::ByteBlock directiveText_;
  // The include guard: the first group, if it opened before anything else
  // with "#ifndef X" and "#define X" came next; where its endif ended.
  enum class Guard { kNone, kOpened, kDefined, kClosed } guard_ = Guard::kNone;
  std::uint32_t guardId_ = 0;
  declex::ByteBlock guardName_;
  std::size_t guardOpenEnd_ = 0;
  std::size_t guardEnd_ = 0;
};

// A slash opens a line comment when the character before it is a slash too.
// The comment goes on over every line feed that directly follows a backslash.
bool PrototypeScanner::SkipLineComment() {
  if (cursor_.previous != '/') return false;
  for (;;) {
    SkipQuiet<kLineCommentStops>(cursor_);
    if (!NextChar(cursor_)) return true;
    if (cursor_.current == '\n') {
      ++cursor_.line;
      if (cursor_.previous != '\\') return true;
    }
  }
}

// A star after a slash opens a block comment; the opening star is its first
// inner character, so "/*/" is a whole comment. The closer leaves NUL as the
// current character, so that its slash never pairs with what follows.
bool PrototypeScanner::HandleStar() {
  if (cursor_.previous != '/') return false;
  const std::int32_t start = cursor_.line;
  for (;;) {
    SkipQuiet<kBlockCommentStops>(cursor_);
    if (!NextChar(cursor_)) {
      EndsInside(declex::OpenConstruct::kBlockComment, start);
      return true;
    }
    if (cursor_.current == '/' && cursor_.previous == '*') {
      cursor_.current = '\0';
      return true;
    }
    if (cursor_.current == '\n') ++cursor_.line;
  }
}

// A double quote ends the literal unless an odd run of backslashes precedes it.
void PrototypeScanner::SkipStringLiteral() {
  const std::int32_t start = cursor_.line;
  bool escaped = false;
  for (;;) {
    if (SkipQuiet<kStringStops>(cursor_)) escaped = false;
    if (!NextChar(cursor_)) {
      EndsInside(declex::OpenConstruct::kStringLiteral, start);
      return;
    }
    const unsigned char ch = cursor_.current;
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
void PrototypeScanner::SkipCharLiteral() {
  const std::int32_t start = cursor_.line;
  bool toggle = false;
  for (;;) {
    SkipQuiet<kCharStops>(cursor_);
    if (!NextChar(cursor_)) {
      EndsInside(declex::OpenConstruct::kCharLiteral, start);
      return;
    }
    const unsigned char ch = cursor_.current;
    if (ch == '\n') ++cursor_.line;
    if (ch == '\\' && cursor_.previous == '\\') toggle = !toggle;
    if (ch == '\'' && (toggle || cursor_.previous != '\\')) return;
  }
}

// A preprocessor line runs to a line feed that no backslash precedes, or to
// the end of a line comment in it. Comments are recognised in it; quotes are
// ordinary there. The word after the hash (blanks and tabs may come between)
// names the directive; for "if" the line is also checked for an expression
// that is the digit 0 alone, comments and blanks aside.
Directive PrototypeScanner::SkipDirective() {
  directiveStart_ = cursor_.position - 1;
  const Directive directive = ReadDirective();
  directiveEnd_ = cursor_.position;
  return directive;
}

Directive PrototypeScanner::ReadDirective() {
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
    if ((cursor_.previous == '/' && ch != '*' && ch != '/') ||
        (cursor_.previous == '\\' && ch != '\n')) {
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
        SkipQuiet<kDirectiveStops>(cursor_);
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
// kOther at the end of the text.
Directive PrototypeScanner::SkipInactiveText(bool stopAtBranch) {
  int nesting = 0;
  bool atLineStart = true;
  for (;;) {
    // Past the start of a line only line feeds and comments matter.
    if (!atLineStart) {
      SkipQuiet<kSkippedLineStops>(cursor_);
    } else if (SkipQuiet<kSkippedTextStops>(cursor_)) {
      atLineStart = false;
    }
    if (!NextChar(cursor_)) return Directive::kOther;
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
      case '#':
        if (!atLineStart) break;
        switch (SkipDirective()) {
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
      default:
        atLineStart = false;
        break;
    }
  }
}

// Only the first live branch of a conditional group is scanned, so that the
// braces of alternative branches cannot unbalance the rest of the file.
void PrototypeScanner::HandleDirective() {
  const Directive directive = SkipDirective();
  if (conditions_ != nullptr) {
    if (guard_ == Guard::kOpened) NoteGuard(directive);
    HandleEveryBranch(directive);
    decl_.Separate(true);
    return;
  }
  switch (directive) {
    case Directive::kOpen:
      ++openGroups_;
      break;
    case Directive::kOpenFalse:
      // "#if 0": its next branch, if any, is the live one.
      if (SkipInactiveText(true) == Directive::kBranch) ++openGroups_;
      break;
    case Directive::kBranch:
      if (openGroups_ > 0) {
        SkipInactiveText(false);
        --openGroups_;
      }
      break;
    case Directive::kClose:
      if (openGroups_ > 0) --openGroups_;
      break;
    case Directive::kOther:
      break;
  }
  decl_.Separate(true);
}

// Every branch: each branch of a group is read from the state at its
// opening directive, and after its endif the scan goes on from the state in
// which the first branch read ended. The first branch is read here, as the
// dialog reads it; the later ones by ReadLaterBranches. Only the branches
// that "#if 0" opens stay skipped.
void PrototypeScanner::HandleEveryBranch(Directive directive) {
  switch (directive) {
    case Directive::kOpen:
    case Directive::kOpenFalse:
      if (phantomGroups_ > 0 || !PushGroup()) {
        // No memory for the group: it is read as the dialog reads it.
        ++phantomGroups_;
        if (directive == Directive::kOpenFalse && SkipInactiveText(true) != Directive::kBranch) --phantomGroups_;
        return;
      }
      conditions_->Open(lastGroupId_, DirectiveText(directiveStart_, directiveEnd_));
      if (guard_ == Guard::kNone && lastGroupId_ == 1) NoteGuard(directive);
      if (directive == Directive::kOpenFalse) {
        // Its next branch, if any, is the first one read, from the same state.
        const Directive next = SkipInactiveText(true);
        if (next == Directive::kBranch) {
          conditions_->Branch(DirectiveText(directiveStart_, directiveEnd_));
        } else {
          if (next == Directive::kClose) CloseGroup();
        }
      }
      return;
    case Directive::kBranch:
      if (phantomGroups_ > 0) {
        if (SkipInactiveText(false) == Directive::kClose) --phantomGroups_;
        return;
      }
      // Only a group opened in the text being read can go on here.
      if (groupCount_ <= floor_) return;
      conditions_->Branch(DirectiveText(directiveStart_, directiveEnd_));
      ReadLaterBranches();
      return;
    case Directive::kClose:
      if (phantomGroups_ > 0) {
        --phantomGroups_;
        return;
      }
      if (groupCount_ > floor_) CloseGroup();
      return;
    case Directive::kOther:
      return;
  }
}

// The first branch read of the innermost group has ended at the directive of
// a further branch, just read. The rest of the group is delimited as the
// dialog skips it, so that the text after its endif is read from the same
// place and state in both modes; each later branch is then read on its own,
// as a text that ends where its branch does.
void PrototypeScanner::ReadLaterBranches() {
  Snapshot firstEnd;
  Save(firstEnd);
  const Group& group = *groups_[groupCount_ - 1];
  // A guard has one branch: the prototypes of any other need its condition.
  if (group.id == guardId_) guard_ = Guard::kNone;
  for (;;) {
    const SourceCursor branchStart = cursor_;
    const Directive next = SkipInactiveText(true);
    const SourceCursor after = cursor_;
    const std::size_t nextStart = directiveStart_;
    const std::size_t nextEnd = directiveEnd_;
    if (nestedScans_ < kMaxNestedScans) {
      cursor_ = branchStart;
      cursor_.length = next == Directive::kOther ? after.length : nextStart;
      Restore(group.start);
      const std::size_t floor = floor_;
      floor_ = groupCount_;
      ++nestedScans_;
      Run();
      --nestedScans_;
      // Groups that the branch left open end with it.
      while (groupCount_ > floor_) {
        conditions_->Close();
        PopGroup();
      }
      floor_ = floor;
      cursor_ = after;
    }
    if (next != Directive::kBranch) {
      Restore(firstEnd);
      if (next == Directive::kClose) {
        directiveEnd_ = nextEnd;
        CloseGroup();
      }
      return;
    }
    conditions_->Branch(DirectiveText(nextStart, nextEnd));
  }
}

void PrototypeScanner::CloseGroup() {
  if (guard_ == Guard::kDefined && groups_[groupCount_ - 1]->id == guardId_) {
    guard_ = Guard::kClosed;
    guardEnd_ = directiveEnd_;
  }
  conditions_->Close();
  PopGroup();
}

void PrototypeScanner::Save(Snapshot& snapshot) const {
  snapshot.decl = decl_;
  snapshot.text.Clear();
  snapshot.text.Append(decl_.data, decl_.length);
  snapshot.state = state_;
}

void PrototypeScanner::Restore(const Snapshot& snapshot) {
  char* const data = decl_.data;
  const std::size_t capacity = decl_.capacity;
  decl_ = snapshot.decl;
  decl_.data = data;
  decl_.capacity = capacity;
  decl_.length = 0;
  const std::size_t length = snapshot.text.size();
  decl_.MakeRoom(length / 2 + 1, spare_);
  if (snapshot.text.failed() || decl_.length + length + 1 >= decl_.capacity) {
    decl_.lost = true;
  } else {
    if (length != 0) std::memcpy(decl_.data, snapshot.text.data(), length);
    decl_.length = length;
  }
  state_ = snapshot.state;
  slashPending_ = false;
}

// Groups live in blocks from malloc, as everything the scanner keeps.
bool PrototypeScanner::PushGroup() {
  if (groupCount_ == groupCapacity_) {
    const std::size_t capacity = groupCapacity_ == 0 ? 16 : groupCapacity_ * 2;
    void* grown = std::realloc(groups_, capacity * sizeof(Group*));
    if (grown == nullptr) return false;
    groups_ = static_cast<Group**>(grown);
    groupCapacity_ = capacity;
  }
  void* block = std::malloc(sizeof(Group));
  if (block == nullptr) return false;
  Group* group = new (block) Group();
  group->id = ++lastGroupId_;
  Save(group->start);
  groups_[groupCount_++] = group;
  return true;
}

void PrototypeScanner::PopGroup() {
  Group* group = groups_[--groupCount_];
  group->~Group();
  std::free(group);
}

// The directive line from `start` (its hash) to `end`, normalised: comments
// become a blank, continued lines are joined, carriage returns vanish, blank
// runs become one and no blank stays at either end.
std::string_view PrototypeScanner::DirectiveText(std::size_t start, std::size_t end) {
  const unsigned char* const text = cursor_.text;
  declex::ByteBlock& out = directiveText_;
  out.Clear();
  bool blank = false;
  auto next = [&](std::size_t at) {
    while (at < end && text[at] == '\r') ++at;
    return at;
  };
  for (std::size_t at = start; at < end;) {
    const unsigned char ch = text[at];
    std::size_t after = next(at + 1);
    if (ch == '\r' || ch == '\n') {
      at = after;
      continue;
    }
    if (ch == '\\' && after < end && text[after] == '\n') {
      at = after + 1;
      continue;
    }
    if (ch == '/' && after < end && text[after] == '/') break;
    if (ch == '/' && after < end && text[after] == '*') {
      // The opening star is the comment's first inner character, as the skippers have it.
      at = after;
      unsigned char previous = 0;
      while (at < end && !(previous == '*' && text[at] == '/')) {
        if (text[at] != '\r') previous = text[at];
        ++at;
      }
      at = at < end ? at + 1 : end;
      blank = true;
      continue;
    }
    if (ch == ' ' || ch == '\t') {
      blank = true;
      ++at;
      continue;
    }
    if (blank && out.size() != 0) out.Append(' ');
    blank = false;
    out.Append(static_cast<char>(ch));
    ++at;
  }
  return out.view();
}

namespace {

// Whether text[from, to) holds only blanks, tabs, line ends and comments.
bool HoldsNothing(const unsigned char* text, std::size_t from, std::size_t to) {
  for (std::size_t at = from; at < to;) {
    const unsigned char ch = text[at];
    if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
      ++at;
      continue;
    }
    if (ch != '/' || at + 1 >= to) return false;
    if (text[at + 1] == '*') {
      at += 2;
      while (at < to && !(text[at - 1] == '*' && text[at] == '/' )) ++at;
      if (at >= to) return true;  // an unclosed comment runs to the end
      ++at;
    } else if (text[at + 1] == '/') {
      while (at < to && !(text[at] == '\n' && text[at - 1] != '\\')) ++at;
    } else {
      return false;
    }
  }
  return true;
}

// The identifier after the directive word `word` in a normalised directive
// line, followed by nothing or, with `anythingAfter`, by a blank; empty
// otherwise. (No substr: what throws must not reach the add-in's build.)
std::string_view NameAfter(std::string_view line, std::string_view word, bool anythingAfter) {
  if (line.empty() || line[0] != '#') return {};
  line.remove_prefix(1);
  if (!line.empty() && line[0] == ' ') line.remove_prefix(1);
  if (line.size() <= word.size() || std::string_view(line.data(), word.size()) != word || line[word.size()] != ' ') {
    return {};
  }
  line.remove_prefix(word.size() + 1);
  std::size_t end = 0;
  while (end < line.size() && IsWordChar(static_cast<unsigned char>(line[end]))) ++end;
  if (end == 0 || (line[0] >= '0' && line[0] <= '9')) return {};
  if (end < line.size() && !(anythingAfter && line[end] == ' ')) return {};
  return std::string_view(line.data(), end);
}

}  // namespace

// The first group may be the text's own include guard: "#ifndef X" before
// anything else, "#define X" before anything but other directives (sqlite3.c
// defines SQLITE_CORE first), and its endif ending the text.
void PrototypeScanner::NoteGuard(Directive directive) {
  const std::string_view line = DirectiveText(directiveStart_, directiveEnd_);
  if (guard_ == Guard::kNone) {
    const std::string_view name = NameAfter(line, "ifndef", false);
    if (directive != Directive::kOpen || name.empty() || !HoldsNothing(cursor_.text, 0, directiveStart_)) return;
    guardName_.Clear();
    guardName_.Append(name);
    guardId_ = lastGroupId_;
    guardOpenEnd_ = directiveEnd_;
    guard_ = Guard::kOpened;
    return;
  }
  // A directive after "#ifndef X", with nothing but directives between.
  if (!HoldsNothing(cursor_.text, guardOpenEnd_, directiveStart_)) {
    guard_ = Guard::kNone;
  } else if (NameAfter(line, "define", true) == guardName_.view()) {
    guard_ = Guard::kDefined;
  } else if (directive == Directive::kOther) {
    guardOpenEnd_ = directiveEnd_;
  } else {
    guard_ = Guard::kNone;
  }
}

std::uint32_t PrototypeScanner::IncludeGuard() const {
  if (guard_ != Guard::kClosed || !HoldsNothing(cursor_.text, guardEnd_, cursor_.length)) return 0;
  return guardId_;
}

inline void PrototypeScanner::Gather(unsigned char ch) {
  decl_.MakeRoom(1, spare_);
  decl_.Gather(ch, cursor_.line);
}

// Inside a body a brace only counts; outside one it decides what it opens.
inline void PrototypeScanner::OpenBrace() {
  CountOpenBrace();
  if (!state_.inBody) OpenBraceOutside();
}

inline void PrototypeScanner::CountOpenBrace() {
  if (state_.depth == state_.lowestDepth) state_.lowestOpenLine = cursor_.line;
  ++state_.depth;
}

void PrototypeScanner::OpenBraceOutside() {
  if (decl_.empty()) {
    // No header before it: the body of an old-style definition, if one is
    // pending, or a block that declares nothing; skipped either way.
    if (const char* prototype = state_.oldStyle.Take()) Report(prototype, std::strlen(prototype));
    state_.inBody = true;
    state_.bodyDepth = state_.depth - 1;
    state_.bodyLine = cursor_.line;
    return;
  }
  state_.oldStyle.Drop();
  if (decl_.hasAssignment) {
    // An initializer: skipped like a body, never reported.
    state_.inBody = true;
    state_.bodyDepth = state_.depth - 1;
    state_.bodyLine = cursor_.line;
  } else if (decl_.hasOpenParen && decl_.hasCloseParen) {
    if (!decl_.lost) Report(decl_.Text(), decl_.length);
    state_.inBody = true;
    state_.bodyDepth = state_.depth - 1;
    state_.bodyLine = cursor_.line;
  }
  decl_.Clear();
}

// The header `text`, NUL-terminated after `length` characters, whose body
// opens at the current line.
void PrototypeScanner::Report(const char* text, std::size_t length) {
  declex::Report report;
  report.line = cursor_.line;
  report.text = std::string_view(text, length);
  report.conditions = conditions_ != nullptr ? &conditions_->Current() : &kNoConditions;
  consumer_.OnReport(report);
}

// A body ends at the brace that brings the depth back to where it began.
inline void PrototypeScanner::CloseBrace() {
  --state_.depth;
  state_.oldStyle.Drop();
  if (state_.inBody && state_.depth == state_.bodyDepth) state_.inBody = false;
  if (state_.depth < state_.lowestDepth) {
    state_.lowestDepth = state_.depth;
    if (!state_.strayClose) {
      state_.strayClose = true;
      state_.strayCloseLine = cursor_.line;
    }
  }
}

// In a body only literals, directives, comments and braces matter. The
// kernel offers each of them in turn: braces are counted by the rules above
// without a return to the main loop (and without a call, which would cost
// the kernel its registers), and one that ends the body is taken too; a
// slash that opens no comment is nothing here.
inline void PrototypeScanner::SkipBody() {
  if (!kBulkReads) return;
  const unsigned char* const text = cursor_.text;
  bool ended = false;
  std::int32_t lines = 0;
  const std::size_t at =
      Kernel::ForEachStop<kBodyStops>(text, cursor_.position, cursor_.length, lines, [&](std::size_t stop) {
        switch (text[stop]) {
          case '{':
            CountOpenBrace();
            return false;
          case '}':
            CloseBrace();
            ended = !state_.inBody;
            return ended;
          case '/':
            return !IsPlainSlash(text, stop);
          default:
            return true;
        }
      });
  SkipTo(cursor_, ended ? at + 1 : at, lines);
}

// Outside a body, a run of declaration text up to the next character that
// the main loop must see, line breaks, carriage returns and stars included,
// gathered by the rule in a local copy of the buffer. The room for the run
// is made once: two bytes for each character at most.
inline void PrototypeScanner::GatherRun() {
  if (!kBulkReads) return;
  const unsigned char* const text = cursor_.text;
  const std::size_t length = cursor_.length;
  std::size_t at = cursor_.position;
  std::int32_t lines = 0;
  while (at < length) {
    if (decl_.length + 2 >= decl_.capacity) decl_.MakeRoom(1, spare_);
    const std::size_t limit = at + std::min(length - at, (decl_.capacity - 1 - decl_.length) / 2);
    std::size_t stored = decl_.length;
    unsigned char lastGathered = decl_.lastAppended;
    bool apart = decl_.separated;
    char* const out = decl_.data;
    for (; at < limit; ++at) {
      const unsigned char raw = text[at];
      if ((kChars.flags[raw] & kGatherStop) != 0) break;
      decl_.Gather(raw, lines, out, stored, lastGathered, apart);
    }
    decl_.length = stored;
    decl_.lastAppended = lastGathered;
    decl_.separated = apart;
    if (at < limit) break;
  }
  SkipTo(cursor_, at, lines);
}

void PrototypeScanner::Run() {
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
      state_.oldStyle.Drop();
      return;
    }
    const unsigned char ch = cursor_.current;
    if (slashPending_) {
      // The slash before this character opened no comment: outside a body it is text.
      slashPending_ = false;
      if (ch != '*' && ch != '/' && !state_.inBody) Gather('/');
    }
    switch (ch) {
      case '*':
        if (HandleStar()) {
          decl_.Separate(false);
        } else if (!state_.inBody) {
          Gather('*');
        }
        continue;
      case '\n':
        if (state_.inBody) {
          ++cursor_.line;
        } else {
          Gather('\n');
        }
        continue;
      case '"':
        decl_.lineEmpty = false;
        SkipStringLiteral();
        continue;
      case '#':
        HandleDirective();
        continue;
      case '\'':
        decl_.lineEmpty = false;
        SkipCharLiteral();
        continue;
      case ';':
        decl_.lineEmpty = false;
        // Outside bodies it may end an old-style header or a declaration of its parameters.
        if (decl_.lost) {
          state_.oldStyle.Drop();
        } else if (!state_.inBody) {
          state_.oldStyle.OnSemicolon(std::string_view(decl_.data, decl_.length));
        }
        decl_.Clear();
        continue;
      case '/':
        decl_.lineEmpty = false;
        if (SkipLineComment()) {
          decl_.Separate(true);
        } else {
          slashPending_ = true;
        }
        continue;
      case '{':
        decl_.lineEmpty = false;
        OpenBrace();
        continue;
      case '}':
        decl_.lineEmpty = false;
        CloseBrace();
        continue;
      default:
        if (!state_.inBody) Gather(ch);
        continue;
    }
  }
}

// Outermost first: the braces outside bodies, the body, then the comment or
// literal that the text ends in. A stray closing brace always comes before
// the outermost unmatched opening one.
declex::paths::OpenList PrototypeScanner::End() const {
  using declex::OpenConstruct;
  declex::paths::OpenList end;
  auto add = [&end](OpenConstruct construct, std::int32_t line) { end.items[end.count++] = {construct, line}; };
  if (state_.strayClose) add(OpenConstruct::kCloseBrace, state_.strayCloseLine);
  const std::int32_t outsideDepth = state_.inBody ? state_.bodyDepth : state_.depth;
  if (outsideDepth > state_.lowestDepth) add(OpenConstruct::kOpenBrace, state_.lowestOpenLine);
  if (state_.inBody) add(OpenConstruct::kBody, state_.bodyLine);
  if (state_.endsInsideAny) add(state_.endsInside, state_.endsInsideLine);
  return end;
}

}  // namespace

#if defined(DECLEX_CHAR_BY_CHAR)
#define DECLEX_SCAN_ENTRY RunCharByChar
#elif defined(DECLEX_BULK_SSE2)
#define DECLEX_SCAN_ENTRY RunSse2
#else
#define DECLEX_SCAN_ENTRY RunPortable
#endif

declex::paths::OpenList declex::paths::DECLEX_SCAN_ENTRY(const char* text, const ScanOptions& options,
                                                         ReportConsumer& consumer, Conditions* conditions) {
  PrototypeScanner scanner(text, consumer, options.everyBranch ? conditions : nullptr);
  scanner.Run();
  OpenList end = scanner.End();
  end.includeGuard = scanner.IncludeGuard();
  return end;
}
