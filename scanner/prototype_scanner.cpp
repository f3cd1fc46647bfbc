// One pass over C source, one character at a time, with no lookahead: the
// skippers step over comments, literals and preprocessor lines, the main loop
// gathers declaration text and reports it at the brace that opens a body.
#include "prototype_scanner.h"

#include <cstdlib>
#include <cstring>

#include "source_cursor.h"

namespace {

// Which characters each loop must look at. A loop skips runs of the others in
// bulk: the result is the same as reading them one by one, only cheaper.
enum : unsigned char {
  kStopInBody = 1 << 0,
  kStopInBlockComment = 1 << 1,
  kStopInLineComment = 1 << 2,
  kStopInString = 1 << 3,
  kStopInChar = 1 << 4,
  kStopInDirective = 1 << 5,
  kStopInSkippedText = 1 << 6,
  kWordChar = 1 << 7,
};

struct CharTable {
  unsigned char flags[256];

  constexpr CharTable() : flags() {
    auto mark = [this](const char* chars, unsigned char flag) {
      for (; *chars != '\0'; ++chars) flags[static_cast<unsigned char>(*chars)] |= flag;
    };
    // Carriage returns stop every loop: the bulk skip must never step over one.
    mark("\r\n\"#'*/;{}", kStopInBody);
    mark("\r\n/", kStopInBlockComment);
    mark("\r\n", kStopInLineComment);
    mark("\r\n\"\\", kStopInString);
    mark("\r\n'\\", kStopInChar);
    mark("\r\n/*", kStopInDirective);
    mark("\r\n/*# \t", kStopInSkippedText);
    mark("_0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", kWordChar);
    for (int ch = 0x80; ch <= 0xFF; ++ch) flags[ch] |= kWordChar;
  }
};

constexpr CharTable kChars;

bool IsWordChar(unsigned char ch) { return (kChars.flags[ch] & kWordChar) != 0; }

// Steps over the characters that `stopFlag` does not name, leaving the cursor
// as a NextChar per character would. True when it stepped over any.
inline bool SkipQuiet(SourceCursor& cursor, unsigned char stopFlag) {
  const unsigned char* const text = cursor.text;
  std::size_t position = cursor.position;
  const std::size_t length = cursor.length;
  while (position < length && (kChars.flags[text[position]] & stopFlag) == 0) ++position;
  const std::size_t skipped = position - cursor.position;
  if (skipped == 0) return false;
  cursor.previous = skipped >= 2 ? text[position - 2] : cursor.current;
  cursor.current = text[position - 1];
  cursor.position = position;
  return true;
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

  // Stores `ch`, growing the block when it is full. Memory that cannot be had
  // marks the declaration lost: it is then never reported, since it would be
  // cut, but its parentheses still decide what its brace opens.
  void Push(unsigned char ch) {
    switch (ch) {
      case '(': hasOpenParen = true; ++nesting; break;
      case '[': ++nesting; break;
      case ')': hasCloseParen = true; if (nesting > 0) --nesting; break;
      case ']': if (nesting > 0) --nesting; break;
      case '=': if (nesting == 0) hasAssignment = true; break;
      default: break;
    }
    last = ch;
    if (lost) return;
    if (length + 1 >= capacity && !Grow()) {
      lost = true;
      return;
    }
    data[length++] = static_cast<char>(ch);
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

class PrototypeScanner {
 public:
  PrototypeScanner(const char* text, PrototypeCallback callback) : callback_(callback) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    StartCursor(cursor_, bytes, text != nullptr ? std::strlen(text) : 0);
  }

  void Run();

 private:
  bool SkipLineComment();
  bool HandleStar();
  void SkipStringLiteral();
  void SkipCharLiteral();
  Directive SkipDirective();
  bool SkipInactiveText(bool stopAtBranch);

  void HandleDirective();
  void AppendDefault(unsigned char ch);
  void AppendStar();
  void OpenBrace();
  void CloseBrace();

  SourceCursor cursor_;
  PrototypeCallback callback_;
  DeclBuffer decl_;
  bool inBody_ = false;          // in a reported body or an initializer
  std::int32_t depth_ = 0;
  std::int32_t bodyDepth_ = 0;   // the depth before the body's opening brace
  unsigned char lastAppended_ = '\0';
  bool separated_ = false;       // a line break, comment or directive since the last append
  bool slashPending_ = false;    // a slash outside a body, not yet known to open a comment
  int openGroups_ = 0;           // conditional groups whose live branch is being scanned
};

// A slash opens a line comment when the character before it is a slash too.
// The comment goes on over every line feed that directly follows a backslash.
bool PrototypeScanner::SkipLineComment() {
  if (cursor_.previous != '/') return false;
  for (;;) {
    SkipQuiet(cursor_, kStopInLineComment);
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
  for (;;) {
    SkipQuiet(cursor_, kStopInBlockComment);
    if (!NextChar(cursor_)) return true;
    if (cursor_.current == '/' && cursor_.previous == '*') {
      cursor_.current = '\0';
      return true;
    }
    if (cursor_.current == '\n') ++cursor_.line;
  }
}

// A double quote ends the literal unless an odd run of backslashes precedes it.
void PrototypeScanner::SkipStringLiteral() {
  bool escaped = false;
  for (;;) {
    if (SkipQuiet(cursor_, kStopInString)) escaped = false;
    if (!NextChar(cursor_)) return;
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
  bool toggle = false;
  for (;;) {
    SkipQuiet(cursor_, kStopInChar);
    if (!NextChar(cursor_)) return;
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
        other = true;
        // Only "if" needs its expression read character by character.
        if (wordTooLong || wordLength != 2 || word[0] != 'i' || word[1] != 'f') {
          SkipQuiet(cursor_, kStopInDirective);
        }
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
    if (SkipQuiet(cursor_, kStopInSkippedText)) atLineStart = false;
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
void PrototypeScanner::AppendDefault(unsigned char ch) {
  if (ch == '\t') ch = ' ';
  if (ch == ' ') {
    separated_ = false;
    if (lastAppended_ == ' ') return;
    lastAppended_ = ' ';
    if (!decl_.empty()) decl_.Push(' ');
    return;
  }
  if (separated_) {
    separated_ = false;
    if (!decl_.empty() && IsWordChar(decl_.last) && IsWordChar(ch)) decl_.Push(' ');
  }
  decl_.Push(ch);
  lastAppended_ = ch;
}

// A star that opens no comment is gathered without becoming lastAppended, so
// a blank after it is dropped when a blank came before it.
void PrototypeScanner::AppendStar() {
  separated_ = false;
  decl_.Push('*');
}

void PrototypeScanner::OpenBrace() {
  ++depth_;
  if (inBody_) return;
  if (decl_.hasAssignment) {
    // An initializer: skipped like a body, never reported.
    inBody_ = true;
    bodyDepth_ = depth_ - 1;
  } else if (decl_.hasOpenParen && decl_.hasCloseParen) {
    if (!decl_.lost) callback_(cursor_.line, decl_.Text());
    inBody_ = true;
    bodyDepth_ = depth_ - 1;
  }
  decl_.Clear();
}

// A body ends at the brace that brings the depth back to where it began.
void PrototypeScanner::CloseBrace() {
  --depth_;
  if (inBody_ && depth_ == bodyDepth_) inBody_ = false;
}

void PrototypeScanner::Run() {
  for (;;) {
    if (inBody_) SkipQuiet(cursor_, kStopInBody);
    if (!NextChar(cursor_)) return;
    const unsigned char ch = cursor_.current;
    if (slashPending_) {
      // The slash before this character opened no comment: it is text.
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
        } else if (!inBody_) {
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

}  // namespace

int ScanPrototypes(const char* text, PrototypeCallback callback) {
  PrototypeScanner scanner(text, callback);
  scanner.Run();
  return 0;
}
