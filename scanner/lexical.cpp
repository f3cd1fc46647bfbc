#include "lexical.h"

namespace declex {
namespace {

void StartAt(SourceCursor& cursor, const unsigned char* text, std::size_t from, std::size_t to) {
  StartCursor(cursor, text + from, to > from ? to - from : 0);
}

// The characters of a directive line that NormaliseDirective copies as they stand.
struct PlainTable {
  bool plain[256];
  constexpr PlainTable() : plain() {
    for (int ch = 0; ch < 256; ++ch) plain[ch] = true;
    for (const char ch : {'\n', '\r', ' ', '\t', '/', '\\'}) plain[static_cast<unsigned char>(ch)] = false;
  }
};
constexpr PlainTable kPlainInDirective;

}  // namespace

void NormaliseDirective(const unsigned char* text, std::size_t start, std::size_t end, ByteBlock& out) {
  out.Clear();
  SourceCursor cursor;
  StartAt(cursor, text, start, end);
  bool blank = false;
  bool slash = false;      // a slash not yet known to open a comment
  bool backslash = false;  // a backslash not yet known to continue the line
  auto put = [&](char ch) {
    if (blank && out.size() != 0) out.Append(' ');
    blank = false;
    out.Append(ch);
  };
  for (;;) {
    // A run of characters that need no look is copied at once.
    if (!slash && !backslash) {
      const std::size_t from = cursor.position;
      std::size_t to = from;
      while (to < cursor.length && kPlainInDirective.plain[cursor.text[to]]) ++to;
      if (to != from) {
        if (blank && out.size() != 0) out.Append(' ');
        blank = false;
        out.Append(reinterpret_cast<const char*>(cursor.text + from), to - from);
        cursor.previous = to - from >= 2 ? cursor.text[to - 2] : cursor.current;
        cursor.current = cursor.text[to - 1];
        cursor.position = to;
      }
    }
    if (!NextChar(cursor)) break;
    const unsigned char ch = cursor.current;
    if (slash) {
      slash = false;
      if (ch == '/') return;  // a line comment ends the directive
      if (ch == '*') {
        ReadBlockComment(cursor, [] {});
        blank = true;
        continue;
      }
      put('/');
    }
    if (backslash) {
      backslash = false;
      if (ch == '\n') continue;
      put('\\');
    }
    switch (ch) {
      case '\n':
        break;
      case ' ':
      case '\t':
        blank = true;
        break;
      case '/':
        slash = true;
        break;
      case '\\':
        backslash = true;
        break;
      default:
        put(static_cast<char>(ch));
        break;
    }
  }
  if (slash) put('/');
  if (backslash) put('\\');
}

bool HoldsOnlyBlanksAndComments(const unsigned char* text, std::size_t from, std::size_t to) {
  SourceCursor cursor;
  StartAt(cursor, text, from, to);
  bool slash = false;
  while (NextChar(cursor)) {
    const unsigned char ch = cursor.current;
    if (slash) {
      slash = false;
      if (ch == '*') {
        if (!ReadBlockComment(cursor, [] {})) return true;  // an unclosed comment runs to the end
        continue;
      }
      if (ch == '/') {
        ReadLineComment(cursor, [] {});
        continue;
      }
      return false;
    }
    if (ch == ' ' || ch == '\t' || ch == '\n') continue;
    if (ch != '/') return false;
    slash = true;
  }
  return !slash;
}

}  // namespace declex
