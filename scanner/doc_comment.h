// The comment that documents a definition, for --comments: found by a walk
// over what lies between where the text was last cleared and the first
// character of the definition, which holds only blanks, line ends,
// comments, directive lines and the braces and semicolons that ended what
// came before. Only a reading that is asked for comments walks; the same
// walk gives the line where the header begins, for a warning.
#ifndef DECLEX_DOC_COMMENT_H_
#define DECLEX_DOC_COMMENT_H_

#include <cstddef>
#include <cstdint>

namespace declex {

// A comment in the text: [start, stop), empty for none.
struct CommentSpan {
  std::size_t start = 0;
  std::size_t stop = 0;
  bool empty() const { return start == stop; }
};

// From `from` up to `end`, to the first character of code but a brace or a
// semicolon: the block comment, or the run of line comments each alone on
// its line, that ends on the line just before that character's, with
// nothing but blanks between. A comment after code or after another comment
// on its line, or one followed by an empty line or a directive line,
// documents nothing; so does one followed on its own last line by code.
// The text ends with a NUL at `end` or later, which may be read.
inline CommentSpan FindDocComment(const unsigned char* text, std::size_t from, std::size_t end) {
  CommentSpan candidate;
  bool have = false;           // a candidate that may still document
  bool lineComments = false;   // the candidate is a run of line comments
  int linesSince = 0;          // line ends since the candidate ended
  bool lineBlank = from == 0 || text[from - 1] == '\n';  // only blanks so far on this line
  // A backslash right before a line end (carriage returns aside) joins the lines.
  auto spliceAt = [&](std::size_t at) {
    if (text[at] != '\\') return std::size_t{0};
    std::size_t next = at + 1;
    while (next < end && text[next] == '\r') ++next;
    return next < end && text[next] == '\n' ? next + 1 - at : 0;
  };
  // The end of a line comment or directive line at `at`: its line feed, spliced lines joined.
  auto lineEnd = [&](std::size_t at) {
    while (at < end && text[at] != '\n') {
      const std::size_t splice = spliceAt(at);
      at += splice != 0 ? splice : 1;
    }
    return at;
  };
  // Past the block comment that opens at `at`, or `end` when it does not close.
  auto blockEnd = [&](std::size_t at) {
    for (at += 2; at + 1 < end; ++at) {
      if (text[at] == '*' && text[at + 1] == '/') return at + 2;
    }
    return end;
  };
  std::size_t at = from;
  while (at < end) {
    const unsigned char ch = text[at];
    if (ch == '\n') {
      if (have && ++linesSince > 1) have = false;  // an empty line after it
      lineBlank = true;
      ++at;
    } else if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\f' || ch == '\v') {
      ++at;
    } else if (const std::size_t splice = spliceAt(at)) {
      at += splice;
    } else if (ch == '/' && at + 1 < end && text[at + 1] == '/') {
      const std::size_t stop = lineEnd(at);
      std::size_t last = stop;
      while (last > at && text[last - 1] == '\r') --last;
      if (!lineBlank) {
        have = false;
      } else if (have && lineComments && linesSince == 1) {
        candidate.stop = last;  // the run goes on
        linesSince = 0;
      } else {
        candidate = {at, last};
        have = lineComments = true;
        linesSince = 0;
      }
      lineBlank = false;
      at = stop;
    } else if (ch == '/' && at + 1 < end && text[at + 1] == '*') {
      const std::size_t stop = blockEnd(at);
      if (stop == end) return {};
      have = lineBlank;
      if (have) {
        candidate = {at, stop};
        lineComments = false;
        linesSince = 0;
      }
      lineBlank = false;
      at = stop;
    } else if (ch == '#' && lineBlank) {
      // A directive line, comments in it with it.
      have = false;
      while (at < end && text[at] != '\n') {
        if (text[at] == '/' && at + 1 < end && text[at + 1] == '*') {
          at = blockEnd(at);
        } else if (text[at] == '/' && at + 1 < end && text[at + 1] == '/') {
          at = lineEnd(at);
        } else {
          const std::size_t joined = spliceAt(at);
          at += joined != 0 ? joined : 1;
        }
      }
      lineBlank = false;
    } else if (ch == '{' || ch == '}' || ch == ';') {
      have = false;
      lineBlank = false;
      ++at;
    } else {
      return have && linesSince == 1 ? candidate : CommentSpan{};
    }
  }
  return {};
}

// The same walk for the line of that first character, `line` being the
// line at `from`: where a warning names the header being gathered.
inline std::int32_t LineOfFirstCode(const unsigned char* text, std::size_t from, std::size_t end, std::int32_t line) {
  std::size_t at = from;
  while (at < end) {
    const unsigned char ch = text[at];
    if (ch == '\n') {
      ++line;
      ++at;
    } else if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '{' || ch == '}' || ch == ';') {
      ++at;
    } else if (ch == '/' && at + 1 < end && text[at + 1] == '*') {
      for (at += 2; at < end && !(text[at - 1] == '*' && text[at] == '/'); ++at) {
        if (text[at] == '\n') ++line;
      }
      ++at;
    } else if ((ch == '/' && at + 1 < end && text[at + 1] == '/') || ch == '#') {
      // To the end of the line, spliced lines with it.
      for (; at < end && !(text[at] == '\n' && !(at > 0 && text[at - 1] == '\\')); ++at) {
        if (text[at] == '\n') ++line;
      }
    } else if (ch == '\\' && at + 1 < end && (text[at + 1] == '\n' || text[at + 1] == '\r')) {
      ++at;
    } else {
      break;
    }
  }
  return line;
}

}  // namespace declex

#endif  // DECLEX_DOC_COMMENT_H_
