// One pass over C source, one character at a time, with no lookahead: the
// skippers step over comments, literals and preprocessor lines, the main loop
// gathers declaration text and reports it at the brace that opens a body.
#include "prototype_scanner.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scan.h"
#include "source_cursor.h"

namespace {

#ifdef DECLEX_CHAR_BY_CHAR
// The plain model, for the differential fuzz test: nothing is read in bulk.
constexpr bool kBulkReads = false;
#else
constexpr bool kBulkReads = true;
#endif

// The characters that each loop must look at; it steps over runs of the
// others in bulk, with the same result as reading them one by one. Line feeds
// that are not stops are counted on the way; carriage returns are never stops,
// since NextChar never shows them.
struct StopSet {
  unsigned short flag;
  const char* chars;
  std::size_t count;
};

constexpr StopSet kBodyStops = {1 << 0, "\"#'/{}", 6};  // a star matters only after a slash; nothing is gathered
constexpr StopSet kBlockCommentStops = {1 << 1, "/", 1};
constexpr StopSet kLineCommentStops = {1 << 2, "\n", 1};
constexpr StopSet kStringStops = {1 << 3, "\"\\\n", 3};
constexpr StopSet kCharStops = {1 << 4, "'\\\n", 3};
constexpr StopSet kDirectiveStops = {1 << 5, "/*\n", 3};
constexpr StopSet kSkippedTextStops = {1 << 6, "\n/*# \t", 6};
constexpr StopSet kSkippedLineStops = {1 << 11, "\n/*", 3};
constexpr unsigned short kWordChar = 1 << 7;
constexpr unsigned short kStopOutside = 1 << 8;  // the main loop's own cases, carriage return included
constexpr unsigned short kDeclMark = 1 << 9;     // what decides the meaning of a brace
constexpr unsigned short kGatherRule = 1 << 10;  // blanks, tabs and marks: more than a copy
constexpr unsigned short kGatherStop = 1 << 12;  // the main loop's cases that the gathering cannot take
constexpr unsigned short kBlank = 1 << 13;
constexpr unsigned short kLineEnd = 1 << 14;

struct CharTable {
  unsigned short flags[256];

  constexpr CharTable() : flags() {
    auto mark = [this](const char* chars, std::size_t count, unsigned short flag) {
      for (std::size_t i = 0; i < count; ++i) flags[static_cast<unsigned char>(chars[i])] |= flag;
    };
    for (const StopSet& stops : {kBodyStops, kBlockCommentStops, kLineCommentStops, kStringStops, kCharStops,
                                 kDirectiveStops, kSkippedTextStops, kSkippedLineStops}) {
      mark(stops.chars, stops.count, stops.flag);
    }
    mark("\r\n\"#'*/;{}", 10, kStopOutside);
    mark("()[]=", 5, kDeclMark);
    mark("()[]= \t", 7, kGatherRule);
    mark("\"#'/;{}", 7, kGatherStop);
    mark(" \t", 2, kBlank);
    mark("\r\n", 2, kLineEnd);
    mark("_0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", 63, kWordChar);
    for (int ch = 0x80; ch <= 0xFF; ++ch) flags[ch] |= kWordChar;
  }
};

constexpr CharTable kChars;

bool IsWordChar(unsigned char ch) { return (kChars.flags[ch] & kWordChar) != 0; }

// The number of bits set in a 16-bit mask, without a branch.
inline std::int32_t CountBits16(unsigned mask) {
  mask = mask - ((mask >> 1) & 0x5555u);
  mask = (mask & 0x3333u) + ((mask >> 2) & 0x3333u);
  mask = (mask + (mask >> 4)) & 0x0F0Fu;
  return static_cast<std::int32_t>((mask + (mask >> 8)) & 0x1Fu);
}

// A slash at `at` that cannot open a comment: the next character is neither
// a slash nor a star. A carriage return hides what follows, so it does not
// count as such. The text ends with a NUL, which may be read.
inline bool IsPlainSlash(const unsigned char* text, std::size_t at) {
  if (text[at] != '/') return false;
  const unsigned char next = text[at + 1];
  return next != '/' && next != '*' && next != '\r';
}

#if defined(__SSE2__)
// One sixteen-byte block of the text against a stop set: a bit per stop.
template <const StopSet& stops>
inline unsigned StopMask(__m128i block, const __m128i* wanted) {
  __m128i hits = _mm_cmpeq_epi8(block, wanted[0]);
  for (std::size_t i = 1; i < stops.count; ++i) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, wanted[i]));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

// The line feeds counted per byte lane, 255 blocks at most.
inline std::int32_t SumLanes(__m128i laneCounts) {
  const __m128i sums = _mm_sad_epu8(laneCounts, _mm_setzero_si128());
  return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
}
#endif

// Finds the first stop at or after `position`, adding the line feeds before
// it to `lines`. Sixteen bytes at a time where the target allows.
template <const StopSet& stops>
std::size_t FindStop(const unsigned char* text, std::size_t position, std::size_t length, std::int32_t& lines) {
#if defined(__SSE2__)
  __m128i wanted[8];
  for (std::size_t i = 0; i < stops.count; ++i) wanted[i] = _mm_set1_epi8(stops.chars[i]);
  const __m128i lineFeed = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  while (length - position >= 16) {
    // Line feeds of whole blocks are summed per byte lane, 255 blocks at most.
    std::size_t blocks = (length - position) / 16;
    if (blocks > 255) blocks = 255;
    const std::size_t end = position + blocks * 16;
    __m128i laneCounts = zero;
    for (; position < end; position += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + position));
      const unsigned stopMask = StopMask<stops>(block, wanted);
      const __m128i lineFeeds = _mm_cmpeq_epi8(block, lineFeed);
      if (stopMask != 0) {
        const auto first = static_cast<unsigned>(__builtin_ctz(stopMask));
        const auto lineMask = static_cast<unsigned>(_mm_movemask_epi8(lineFeeds));
        lines += CountBits16(lineMask & ((1u << first) - 1)) + SumLanes(laneCounts);
        return position + first;
      }
      laneCounts = _mm_sub_epi8(laneCounts, lineFeeds);
    }
    lines += SumLanes(laneCounts);
  }
#endif
  for (; position < length; ++position) {
    const unsigned char ch = text[position];
    if ((kChars.flags[ch] & stops.flag) != 0) break;
    lines += ch == '\n';
  }
  return position;
}

// Moves the cursor over text that holds no stop to `position`, the line feeds
// in it being `lines`, as if it had been read one character at a time.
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

// Steps over everything up to the next stop, counting line feeds. The last
// visible character stepped over becomes current; previous is left for the
// caller's next NextChar, which always follows and overwrites it. True when
// it stepped over a visible character.
template <const StopSet& stops>
inline bool SkipQuiet(SourceCursor& cursor) {
  if (!kBulkReads) return false;
  std::int32_t lines = 0;
  const std::size_t position = FindStop<stops>(cursor.text, cursor.position, cursor.length, lines);
  return SkipTo(cursor, position, lines);
}

// The declaration gathered since the last clear. It keeps its length, so an
// append never rescans the text, and grows only for a header longer than its
// first block. What the brace decision needs is noted as characters arrive.
struct DeclBuffer {
  static constexpr std::size_t kInitialCapacity = 512;

  char* data = nullptr;
  std::size_t length = 0;
  std::size_t capacity = 0;
  unsigned char last = 0;     // the last character of the text, stored or not
  bool lost = false;          // a character could not be stored
  bool hasOpenParen = false;
  bool hasCloseParen = false;
  bool hasAssignment = false; // an "=" outside parentheses and brackets
  int nesting = 0;            // open parentheses and brackets

  DeclBuffer() {
    data = static_cast<char*>(std::calloc(kInitialCapacity, 1));
    if (data != nullptr) capacity = kInitialCapacity;
  }
  ~DeclBuffer() { std::free(data); }
  DeclBuffer(const DeclBuffer&) = delete;
  DeclBuffer& operator=(const DeclBuffer&) = delete;

  bool empty() const { return length == 0 && !lost; }

  void Clear() {
    length = 0;
    last = 0;
    lost = false;
    hasOpenParen = hasCloseParen = hasAssignment = false;
    nesting = 0;
  }

  // Appends `ch`; a blank never becomes the first character. The block grows
  // when it is full. Memory that cannot be had marks the declaration lost: it
  // is then never reported, since it would be cut, but its parentheses still
  // decide what its brace opens.
  void AppendDeclChar(unsigned char ch) {
    if (ch == ' ' && empty()) return;
    if ((kChars.flags[ch] & kDeclMark) != 0) NoteMark(ch);
    last = ch;
    if (length + 1 < capacity) {  // never true while lost: the length stays put
      data[length++] = static_cast<char>(ch);
    } else if (!lost && Grow()) {
      data[length++] = static_cast<char>(ch);
    } else {
      lost = true;
    }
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

  bool Grow() {
    if (capacity == 0 || capacity > static_cast<std::size_t>(-1) / 2) return false;
    char* grown = static_cast<char*>(std::realloc(data, capacity * 2));
    if (grown == nullptr) return false;
    data = grown;
    capacity *= 2;
    return true;
  }

  const char* Text() {
    data[length] = '\0';
    return data;
  }
};

// What the word after a hash makes of a preprocessor line.
enum class Directive { kOther, kOpen, kOpenFalse, kBranch, kClose };

Directive ClassifyDirective(const char* word, std::size_t length, bool zeroAlone) {
  auto is = [&](const char* name) {
    return std::strlen(name) == length && std::memcmp(word, name, length) == 0;
  };
  if (is("if")) return zeroAlone ? Directive::kOpenFalse : Directive::kOpen;
  if (is("ifdef") || is("ifndef")) return Directive::kOpen;
  if (is("elif") || is("elifdef") || is("elifndef") || is("else")) return Directive::kBranch;
  if (is("endif")) return Directive::kClose;
  return Directive::kOther;
}

// Reports carry no conditions until every branch is read.
const std::vector<declex::ConditionGroup> kNoConditions;

class PrototypeScanner {
 public:
  PrototypeScanner(const char* text, declex::ReportConsumer& consumer) : consumer_(consumer) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    StartCursor(cursor_, bytes, text != nullptr ? std::strlen(text) : 0);
  }

  void Run();
  // What the text leaves open; valid after Run.
  declex::ScanEnd End() const;

 private:
  bool SkipLineComment();
  bool HandleStar();
  void SkipStringLiteral();
  void SkipCharLiteral();
  bool ReadDirectiveWord(char* word, std::size_t capacity, std::size_t& length, bool& tooLong);
  Directive SkipDirective();
  bool SkipInactiveText(bool stopAtBranch);

  void GatherPlainRun();
  void GatherByRules();
  void HandleDirective();
  void AppendDefault(unsigned char ch);
  void AppendStar();
  void OpenBrace();
  void CloseBrace();
  void SkipBody();

  void EndsInside(declex::OpenConstruct construct, std::int32_t line) {
    endsInsideAny_ = true;
    endsInside_ = construct;
    endsInsideLine_ = line;
  }

  SourceCursor cursor_;
  declex::ReportConsumer& consumer_;
  DeclBuffer decl_;
  bool inBody_ = false;          // in a reported body or an initializer
  std::int32_t depth_ = 0;
  std::int32_t bodyDepth_ = 0;   // the depth before the body's opening brace
  std::int32_t bodyLine_ = 0;    // the line of the body's opening brace
  // Brace matching for what the end leaves open. A closing brace matches the
  // latest unmatched opening one, so the outermost unmatched opening brace is
  // the last one met at the lowest depth reached so far.
  std::int32_t lowestDepth_ = 0;
  std::int32_t lowestOpenLine_ = 0;
  bool strayClose_ = false;
  std::int32_t strayCloseLine_ = 0;
  // A comment or literal that the end of the text cut short.
  bool endsInsideAny_ = false;
  declex::OpenConstruct endsInside_ = declex::OpenConstruct::kBlockComment;
  std::int32_t endsInsideLine_ = 0;
  unsigned char lastAppended_ = '\0';
  bool separated_ = false;       // a line break, comment or directive since the last append
  bool slashPending_ = false;    // a slash not yet known to open a comment
  int openGroups_ = 0;           // conditional groups whose live branch is being scanned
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

// Reads the blanks and the word after a hash straight from the text when no
// carriage return lies in or around them; false, with nothing read, when the
// character loop must do it. The word is cut to `capacity`, `tooLong` told.
bool PrototypeScanner::ReadDirectiveWord(char* word, std::size_t capacity, std::size_t& length, bool& tooLong) {
  if (!kBulkReads) return false;
  const unsigned char* const text = cursor_.text;
  std::size_t position = cursor_.position;
  while (text[position] == ' ' || text[position] == '\t') ++position;
  const std::size_t start = position;
  while (IsWordChar(text[position])) ++position;
  if (position == start) return false;
  // A carriage return is invisible: the word may go on behind it.
  std::size_t after = position;
  while (text[after] == '\r') ++after;
  if (after != position && IsWordChar(text[after])) return false;
  // The text ends with a NUL, which is no word character, so nothing above
  // reads past it.
  length = position - start < capacity ? position - start : capacity;
  tooLong = position - start > capacity;
  std::memcpy(word, text + start, length);
  cursor_.position = position;
  cursor_.current = text[position - 1];
  return true;
}

// A preprocessor line runs to a line feed that no backslash precedes, or to
// the end of a line comment in it. Comments are recognised in it; quotes are
// ordinary there. The word after the hash (blanks and tabs may come between)
// names the directive; for "if" the line is also checked for an expression
// that is the digit 0 alone, comments and blanks aside.
Directive PrototypeScanner::SkipDirective() {
  enum { kBeforeWord, kInWord, kAfterWord } state = kBeforeWord;
  char word[8];
  std::size_t wordLength = 0;
  bool wordTooLong = false;
  int zeros = 0;
  bool other = false;
  auto classify = [&] {
    if (wordTooLong) return Directive::kOther;
    return ClassifyDirective(word, wordLength, zeros == 1 && !other);
  };

  if (ReadDirectiveWord(word, sizeof word, wordLength, wordTooLong)) state = kInWord;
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
// start of a line. True when it stopped at a branch.
bool PrototypeScanner::SkipInactiveText(bool stopAtBranch) {
  int nesting = 0;
  bool atLineStart = true;
  for (;;) {
    // Past the start of a line only line feeds and comments matter.
    if (!atLineStart) {
      SkipQuiet<kSkippedLineStops>(cursor_);
    } else if (SkipQuiet<kSkippedTextStops>(cursor_)) {
      atLineStart = false;
    }
    if (!NextChar(cursor_)) return false;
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
            if (nesting == 0 && stopAtBranch) return true;
            break;
          case Directive::kClose:
            if (nesting == 0) return false;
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
  switch (SkipDirective()) {
    case Directive::kOpen:
      ++openGroups_;
      break;
    case Directive::kOpenFalse:
      // "#if 0": its next branch, if any, is the live one.
      if (SkipInactiveText(true)) ++openGroups_;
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
  separated_ = true;
}

// Tabs count as blanks and runs of blanks become one, never the first
// character. Two word characters that a line break, comment or directive
// separated get one blank between them, so that words never fuse.
inline void PrototypeScanner::AppendDefault(unsigned char ch) {
  if (ch == '\t') ch = ' ';
  if (ch == ' ') {
    separated_ = false;
    if (lastAppended_ == ' ') return;
    lastAppended_ = ' ';
    decl_.AppendDeclChar(' ');
    return;
  }
  if (separated_) {
    separated_ = false;
    if (!decl_.empty() && IsWordChar(decl_.last) && IsWordChar(ch)) decl_.AppendDeclChar(' ');
  }
  decl_.AppendDeclChar(ch);
  lastAppended_ = ch;
}

// A star that opens no comment is gathered without becoming lastAppended, so
// a blank after it is dropped when a blank came before it.
void PrototypeScanner::AppendStar() {
  separated_ = false;
  decl_.AppendDeclChar('*');
}

void PrototypeScanner::OpenBrace() {
  if (depth_ == lowestDepth_) lowestOpenLine_ = cursor_.line;
  ++depth_;
  if (inBody_) return;
  if (decl_.hasAssignment) {
    // An initializer: skipped like a body, never reported.
    inBody_ = true;
    bodyDepth_ = depth_ - 1;
    bodyLine_ = cursor_.line;
  } else if (decl_.hasOpenParen && decl_.hasCloseParen) {
    if (!decl_.lost) {
      declex::Report report;
      report.line = cursor_.line;
      report.text = std::string_view(decl_.Text(), decl_.length);
      report.conditions = &kNoConditions;
      consumer_.OnReport(report);
    }
    inBody_ = true;
    bodyDepth_ = depth_ - 1;
    bodyLine_ = cursor_.line;
  }
  decl_.Clear();
}

// A body ends at the brace that brings the depth back to where it began.
void PrototypeScanner::CloseBrace() {
  --depth_;
  if (inBody_ && depth_ == bodyDepth_) inBody_ = false;
  if (depth_ < lowestDepth_) {
    lowestDepth_ = depth_;
    if (!strayClose_) {
      strayClose_ = true;
      strayCloseLine_ = cursor_.line;
    }
  }
}

// Outermost first: the braces outside bodies, the body, then the comment or
// literal that the text ends in. A stray closing brace always comes before
// the outermost unmatched opening one.
declex::ScanEnd PrototypeScanner::End() const {
  using declex::OpenConstruct;
  declex::ScanEnd end;
  if (strayClose_) end.open.push_back({OpenConstruct::kCloseBrace, strayCloseLine_});
  const std::int32_t outsideDepth = inBody_ ? bodyDepth_ : depth_;
  if (outsideDepth > lowestDepth_) end.open.push_back({OpenConstruct::kOpenBrace, lowestOpenLine_});
  if (inBody_) end.open.push_back({OpenConstruct::kBody, bodyLine_});
  if (endsInsideAny_) end.open.push_back({endsInside_, endsInsideLine_});
  return end;
}

// In a body the main loop is needed only for literals, directives, comments
// and the brace that ends the body: other braces just count, and a slash that
// opens no comment is nothing there. Those stops are taken in the block that
// found them, one bit of its mask after the other; near the end of the text
// FindStop takes over.
inline void PrototypeScanner::SkipBody() {
  if (!kBulkReads) return;
  // A slash just read may pair with one at the start: only the main loop knows.
  if (cursor_.current == '/') {
    SkipQuiet<kBodyStops>(cursor_);
    return;
  }
  const unsigned char* const text = cursor_.text;
  const std::size_t length = cursor_.length;
  std::size_t position = cursor_.position;
  std::int32_t lines = 0;
#if defined(__SSE2__)
  __m128i wanted[kBodyStops.count];
  for (std::size_t i = 0; i < kBodyStops.count; ++i) wanted[i] = _mm_set1_epi8(kBodyStops.chars[i]);
  const __m128i lineFeed = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  bool stopped = false;
  while (!stopped && length - position >= 16) {
    // Line feeds are summed per byte lane, 255 blocks at most.
    std::size_t blocks = (length - position) / 16;
    if (blocks > 255) blocks = 255;
    const std::size_t end = position + blocks * 16;
    __m128i laneCounts = zero;
    for (; position < end; position += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + position));
      unsigned stopMask = StopMask<kBodyStops>(block, wanted);
      const __m128i lineFeeds = _mm_cmpeq_epi8(block, lineFeed);
      for (; stopMask != 0; stopMask &= stopMask - 1) {
        const std::size_t at = position + static_cast<unsigned>(__builtin_ctz(stopMask));
        const unsigned char ch = text[at];
        const std::int32_t step = ch == '{' ? 1 : ch == '}' ? -1 : 0;
        if (step != 0 ? depth_ + step == bodyDepth_ : !IsPlainSlash(text, at)) {
          const auto before = static_cast<unsigned>(at - position);
          lines += CountBits16(static_cast<unsigned>(_mm_movemask_epi8(lineFeeds)) & ((1u << before) - 1));
          position = at;
          stopped = true;
          break;
        }
        depth_ += step;
      }
      if (stopped) break;
      laneCounts = _mm_sub_epi8(laneCounts, lineFeeds);
    }
    lines += SumLanes(laneCounts);
  }
  if (!stopped) position = FindStop<kBodyStops>(text, position, length, lines);
#else
  position = FindStop<kBodyStops>(text, position, length, lines);
#endif
  SkipTo(cursor_, position, lines);
}

// Outside a body the declaration is gathered here, line breaks, carriage
// returns and stars included, up to a character that the main loop must see.
// Blanks, tabs, stars and plain characters take the same steps, so that no
// branch depends on which of them comes; line ends, marks and the blank
// between words that a line break separated take a branch of their own. When
// the block is nearly full, or lost, GatherByRules takes over.
inline void PrototypeScanner::GatherPlainRun() {
  if (!kBulkReads) return;
  const unsigned char* const text = cursor_.text;
  const std::size_t length = cursor_.length;
  // A star right after a slash may open a comment: the main loop decides.
  if (cursor_.current == '/') return;
  for (;;) {
    // Each character stores two at most: itself and a blank before it.
    const std::size_t free = decl_.lost || decl_.capacity == 0 ? 0 : decl_.capacity - 1 - decl_.length;
    std::size_t at = cursor_.position;
    const std::size_t limit = at + std::min(length - at, free / 2);
    if (limit == at) {
      if (at < length) GatherByRules();
      return;
    }
    char* const data = decl_.data;
    std::size_t stored = decl_.length;
    unsigned char lastAppended = lastAppended_;
    bool separated = separated_;
    std::int32_t lines = 0;
    const std::size_t first = at;
    for (; at < limit; ++at) {
      const unsigned char raw = text[at];
      const unsigned flags = kChars.flags[raw];
      if (((flags & (kGatherStop | kLineEnd | kDeclMark)) != 0) | separated) {
        if ((flags & kGatherStop) != 0) break;
        if (raw == '\r') continue;
        if (raw == '\n') {
          ++lines;
          separated = true;
          continue;
        }
        if ((flags & kDeclMark) != 0) decl_.NoteMark(raw);
        if (separated) {
          // While not lost, the last character of the declaration is the last one stored.
          separated = false;
          if (stored != 0 && IsWordChar(static_cast<unsigned char>(data[stored - 1])) && (flags & kWordChar) != 0) {
            data[stored++] = ' ';
          }
        }
      }
      const bool blank = (flags & kBlank) != 0;
      const unsigned char ch = blank ? ' ' : raw;
      data[stored] = static_cast<char>(ch);
      stored += !(blank && (lastAppended == ' ' || stored == 0));
      // A star never becomes lastAppended: see AppendStar.
      lastAppended = raw == '*' ? lastAppended : ch;
    }
    if (stored != decl_.length) decl_.last = static_cast<unsigned char>(data[stored - 1]);
    decl_.length = stored;
    lastAppended_ = lastAppended;
    separated_ = separated;
    // The last visible character becomes current; previous is left for the next NextChar.
    std::size_t last = at;
    while (last > first && text[last - 1] == '\r') --last;
    if (last != first) cursor_.current = text[last - 1];
    cursor_.position = at;
    cursor_.line += lines;
    if (at < limit || at == length) return;
  }
}

// The same one character at a time, by the rules of AppendDefault and with
// room to grow; it stops at every case of the main loop.
void PrototypeScanner::GatherByRules() {
  const unsigned char* const text = cursor_.text;
  const std::size_t start = cursor_.position;
  const std::size_t length = cursor_.length;
  std::size_t position = start;
  for (; position < length; ++position) {
    const unsigned char ch = text[position];
    if ((kChars.flags[ch] & kStopOutside) != 0) break;
    AppendDefault(ch);
  }
  if (position == start) return;
  cursor_.current = text[position - 1];
  cursor_.position = position;
}

void PrototypeScanner::Run() {
  for (;;) {
    // After a slash the next character needs a look: it may open a comment.
    if (!slashPending_) {
      if (inBody_) {
        SkipBody();
      } else {
        GatherPlainRun();
      }
    }
    if (!NextChar(cursor_)) return;
    const unsigned char ch = cursor_.current;
    if (slashPending_) {
      // The slash before this character opened no comment: outside a body it is text.
      slashPending_ = false;
      if (ch != '*' && ch != '/' && !inBody_) AppendDefault('/');
    }
    switch (ch) {
      case '*':
        if (HandleStar()) {
          separated_ = true;
        } else if (!inBody_) {
          AppendStar();
        }
        continue;
      case '\n':
        ++cursor_.line;
        separated_ = true;
        continue;
      case '"':
        SkipStringLiteral();
        continue;
      case '#':
        HandleDirective();
        continue;
      case '\'':
        SkipCharLiteral();
        continue;
      case ';':
        decl_.Clear();
        continue;
      case '/':
        if (SkipLineComment()) {
          separated_ = true;
        } else {
          slashPending_ = true;
        }
        continue;
      case '{':
        OpenBrace();
        continue;
      case '}':
        CloseBrace();
        continue;
      default:
        if (!inBody_) AppendDefault(ch);
        continue;
    }
  }
}

// The dialog's callback, as a consumer of reports.
class CallbackConsumer final : public declex::ReportConsumer {
 public:
  explicit CallbackConsumer(PrototypeCallback callback) : callback_(callback) {}
  // The text is the declaration buffer, terminated by Text().
  void OnReport(const declex::Report& report) override { callback_(report.line, report.text.data()); }

 private:
  PrototypeCallback callback_;
};

}  // namespace

int ScanPrototypes(const char* text, PrototypeCallback callback) {
  CallbackConsumer consumer(callback);
  PrototypeScanner scanner(text, consumer);
  scanner.Run();
  return 0;
}

declex::ScanEnd declex::Scan(const char* text, const ScanOptions& /*options*/, ReportConsumer& consumer) {
  PrototypeScanner scanner(text, consumer);
  scanner.Run();
  return scanner.End();
}
