// The reader under the scanner: the text, the reading position, the current
// and previous character and the count of line feeds consumed so far.
// Internal to the scanner; tests include it to check the reader itself.
#ifndef DECLEX_SOURCE_CURSOR_H_
#define DECLEX_SOURCE_CURSOR_H_

#include <cstddef>
#include <cstdint>

namespace declex {
class ScanProgress;
}

struct SourceCursor {
  const unsigned char* text;  // not owned; unchanged for the whole scan
  std::size_t length;         // characters before the first NUL
  std::size_t position;       // index of the next character to read
  unsigned char current;
  unsigned char previous;
  std::int32_t line;          // line feeds consumed so far
  // Told when a kernel's step reaches `mark` (see SkipTo); none by default.
  std::size_t mark;
  declex::ScanProgress* progress;
};

inline void StartCursor(SourceCursor& cursor, const unsigned char* text, std::size_t length) {
  cursor.text = text;
  cursor.length = length;
  cursor.position = 0;
  cursor.current = ' ';
  cursor.previous = ' ';
  cursor.line = 0;
  cursor.mark = static_cast<std::size_t>(-1);
  cursor.progress = nullptr;
}

// Advances by one character; carriage returns are invisible. False at the end
// of the text, with the cursor unchanged.
inline bool NextChar(SourceCursor& cursor) {
  while (cursor.position < cursor.length) {
    const unsigned char ch = cursor.text[cursor.position++];
    if (ch == '\r') continue;
    cursor.previous = cursor.current;
    cursor.current = ch;
    return true;
  }
  return false;
}

#endif  // DECLEX_SOURCE_CURSOR_H_
