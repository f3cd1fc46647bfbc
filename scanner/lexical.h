// The comment reader: how a comment ends, stated once for the state
// machine, the directive text and the blank-only test. On a SourceCursor, so
// that carriage returns are invisible to all of them alike. `quiet` may move
// the cursor over text that holds nothing the reader must see (a kernel's
// skip); it may do nothing.
#ifndef DECLEX_LEXICAL_H_
#define DECLEX_LEXICAL_H_

#include <cstddef>

#include "byte_block.h"
#include "source_cursor.h"

namespace declex {

// `current` is the second slash of a pair. The comment goes on over every
// line feed that directly follows a backslash; its last line feed is read
// and counted.
template <typename Quiet>
inline void ReadLineComment(SourceCursor& cursor, Quiet&& quiet) {
  for (;;) {
    quiet();
    if (!NextChar(cursor)) return;
    if (cursor.current == '\n') {
      ++cursor.line;
      if (cursor.previous != '\\') return;
    }
  }
}

// `current` is the star after a slash, and the comment's first inner
// character, so "/*/" is a whole comment. False when the text ends before
// the closer. The closer leaves NUL as the current character, so that its
// slash never pairs with what follows.
template <typename Quiet>
inline bool ReadBlockComment(SourceCursor& cursor, Quiet&& quiet) {
  for (;;) {
    quiet();
    if (!NextChar(cursor)) return false;
    if (cursor.current == '/' && cursor.previous == '*') {
      cursor.current = '\0';
      return true;
    }
    if (cursor.current == '\n') ++cursor.line;
  }
}

// The directive line text[start, end) (from its hash), normalised into
// `out`: comments become a blank, continued lines are joined, carriage
// returns vanish, blank runs become one and no blank stays at either end.
void NormaliseDirective(const unsigned char* text, std::size_t start, std::size_t end, ByteBlock& out);

// Whether text[from, to) holds only blanks, tabs, line ends and comments.
bool HoldsOnlyBlanksAndComments(const unsigned char* text, std::size_t from, std::size_t to);

}  // namespace declex

#endif  // DECLEX_LEXICAL_H_
