// The listing composer (composer.h) and the command's listing around it.
// No platform dependency.
#ifndef DECLEX_LISTING_H_
#define DECLEX_LISTING_H_

#include <string>
#include <string_view>
#include <vector>

#include "composer.h"

// The command's listing: the dialog's layout, with the guard's name and the
// line end chosen by the caller, and optionally an extern "C" frame around
// the prototype lines. With the defaults it is the dialog's listing byte for
// byte.
struct ListingFrame {
  std::string guard = "FOO_H_";
  std::string eol = "\r\n";
  bool externC = false;
};

// The guard's opening lines (and the extern "C" opening).
bool AppendListingOpening(ListingSink& sink, const ListingFrame& frame);
// One prototype line: `header`, ";" and the line end.
bool AppendPrototypeLine(ListingSink& sink, std::string_view header, const ListingFrame& frame);
// The lines of a comment as the text has it, each without its line end
// (LF, or CR LF), so that it is written with the listing's.
std::vector<std::string_view> CommentLines(std::string_view comment);
// A comment's lines, each followed by the listing's line end.
bool AppendCommentLines(ListingSink& sink, std::string_view comment, const ListingFrame& frame);
// The closing lines (the extern "C" closing first).
bool AppendListingClosing(ListingSink& sink, const ListingFrame& frame);

// The region of a hand-written header holds the prototype lines alone: no
// guard (the header has its own) and no blank line, with extern "C" the lines
// that open and close it right around them.
bool AppendRegionOpening(ListingSink& sink, const ListingFrame& frame);
bool AppendRegionClosing(ListingSink& sink, const ListingFrame& frame);

// True when `name` can stand as a C identifier (it may still be reserved).
bool IsIdentifier(std::string_view name);
// True when `name` can be defined as a macro: an identifier other than
// "defined", the variadic ones, the names that C and C++ predefine, and
// their keywords (IsKeyword).
bool IsMacroName(std::string_view name);

// Whether `name` is a keyword of C (C23 included) or C++ (C++20), the
// alternative operator names too: a guard named so would redefine it.
bool IsKeyword(std::string_view name);

// The guard for a file: its base name without the extension, upper-cased,
// every character that cannot stand in an identifier made "_", then "_H_";
// "H_" in front when that would begin with an underscore or a digit.
// "src/my-util.c" gives "MY_UTIL_H_".
std::string GuardFromFileName(std::string_view path);

// True when `header` holds the word "static" outside parentheses, so that a
// header of a static (or static inline) function is told from one whose
// parameter has an array bound with "static" in it.
bool DeclaresStatic(std::string_view header);

#endif  // DECLEX_LISTING_H_
