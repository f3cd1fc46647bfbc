// The region of a hand-written header that `declex --update` keeps current:
// the lines between a begin marker line and an end marker line. A marker
// line is one whose text, blanks aside, is one comment that holds the word
// "declex:begin" (or "declex:end"), such as "/* declex:begin */" or
// "// declex:end - generated". It counts only where the compiler would see
// that comment: not inside another comment or a literal, nor spliced onto
// the line before it by a backslash. No platform dependency.
#ifndef DECLEX_HEADER_REGION_H_
#define DECLEX_HEADER_REGION_H_

#include <cstddef>
#include <string>
#include <string_view>

struct HeaderRegion {
  std::size_t begin = 0;       // the first byte after the begin marker's line
  std::size_t end = 0;         // the first byte of the end marker's line
  std::string_view eol = "\n";  // the begin marker line's end: "\r\n" or "\n"
};

// Finds the one region of `header`. False with `cause` set when there is no
// begin or no end marker, an end before the begin, or more than one region;
// `line` is then the line (counted from 1) that `cause` is about, or 0.
bool FindHeaderRegion(std::string_view header, HeaderRegion& region, int& line, std::string& cause);

#endif  // DECLEX_HEADER_REGION_H_
