#include "header_region.h"

namespace {

constexpr std::string_view kBegin = "declex:begin";
constexpr std::string_view kEnd = "declex:end";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Where the compiler would be at the start of a line: in code, in a block
// comment, in a line comment or a literal that a backslash carries over.
enum class Lexical { kCode, kBlockComment, kLineComment, kLiteral };

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A backslash at the very end of a line (before its CR, if any) splices the
// next line onto it.
bool EndsSpliced(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return !line.empty() && line.back() == '\\';
}

// Whether `text` holds `word` with no identifier character on either side.
bool HoldsWord(std::string_view text, std::string_view word) {
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const std::size_t after = at + word.size();
    if ((at == 0 || !IsWordChar(text[at - 1])) && (after == text.size() || !IsWordChar(text[after]))) return true;
  }
  return false;
}

// The text of the one comment that `line` is, blanks aside; false when the
// line is anything else (code, two comments, a comment that goes on).
bool CommentOfLine(std::string_view line, std::string_view& comment) {
  const std::string_view text = TrimBlanks(line);
  if (text.size() < 2 || text[0] != '/') return false;
  if (text[1] == '/') {
    comment = text.substr(2);
    return !EndsSpliced(line);
  }
  if (text[1] != '*') return false;
  const std::size_t close = text.find("*/", 2);
  if (close == std::string_view::npos || close + 2 != text.size()) return false;
  comment = text.substr(2, close - 2);
  return true;
}

// Carries the lexical state over one line, up to its line feed.
Lexical Advance(std::string_view line, Lexical state, char& quote) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    const char next = i + 1 < line.size() ? line[i + 1] : '\0';
    switch (state) {
      case Lexical::kCode:
        if (c == '/' && next == '*') {
          state = Lexical::kBlockComment;
          ++i;
        } else if (c == '/' && next == '/') {
          return Lexical::kLineComment;
        } else if (c == '"' || c == '\'') {
          state = Lexical::kLiteral;
          quote = c;
        }
        break;
      case Lexical::kBlockComment:
        if (c == '*' && next == '/') {
          state = Lexical::kCode;
          ++i;
        }
        break;
      case Lexical::kLineComment:
        return state;
      case Lexical::kLiteral:
        if (c == '\\') {
          ++i;
        } else if (c == quote) {
          state = Lexical::kCode;
        }
        break;
    }
  }
  return state;
}

}  // namespace

bool FindHeaderRegion(std::string_view header, HeaderRegion& region, int& line, std::string& cause) {
  Lexical state = Lexical::kCode;
  char quote = '"';
  bool spliced = false;  // the line before ended with a backslash
  int beginLine = 0;
  int endLine = 0;
  int number = 1;
  for (std::size_t start = 0; start < header.size(); ++number) {
    std::size_t end = header.find('\n', start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view text = header.substr(start, end - start);
    // A byte order mark before the first line is no part of it; it stays
    // where it is, before the region.
    if (start == 0 && text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    std::string_view comment;
    if (state == Lexical::kCode && !spliced && CommentOfLine(text, comment)) {
      const bool begins = HoldsWord(comment, kBegin);
      const bool ends = HoldsWord(comment, kEnd);
      line = number;
      if (begins && ends) {
        cause = "one marker line holds both declex:begin and declex:end";
        return false;
      }
      if (begins && beginLine != 0) {
        cause = "a second declex:begin marker line (a header holds one region)";
        return false;
      }
      if (ends && beginLine == 0) {
        cause = "a declex:end marker line before any declex:begin";
        return false;
      }
      if (ends && endLine != 0) {
        cause = "a second declex:end marker line (a header holds one region)";
        return false;
      }
      if (begins) {
        beginLine = number;
        region.begin = end < header.size() ? end + 1 : end;
        region.eol = end > start && header[end - 1] == '\r' ? "\r\n" : "\n";
      } else if (ends) {
        endLine = number;
        region.end = start;
      }
    }
    spliced = EndsSpliced(text);
    state = Advance(text, state, quote);
    // A line feed ends a line comment and an unclosed literal, unless spliced.
    if (!spliced && (state == Lexical::kLineComment || state == Lexical::kLiteral)) state = Lexical::kCode;
    start = end + 1;
  }
  if (beginLine == 0) {
    line = 0;
    cause = "no declex:begin marker line (a comment line that holds declex:begin)";
    return false;
  }
  if (endLine == 0) {
    line = beginLine;
    cause = "no declex:end marker line after the declex:begin";
    return false;
  }
  return true;
}
