// An old-style header kept whole in a declaration text, its semicolons in
// it: while a reading keeps a header's alternatives, the text of an
// old-style header that begins then is kept up to its body
// (Machine::OldStyleSemicolon), so that each branch's declarations make an
// alternative of their own. What the machine and the alternatives
// (alternatives.h) ask of such a text.
#ifndef DECLEX_KEPT_OLD_STYLE_H_
#define DECLEX_KEPT_OLD_STYLE_H_

#include "machine_state.h"
#include "old_style.h"

namespace declex::machine {
namespace {

// Calls `visit` with the place of each character of a declaration text
// outside its literals, which the text holds as they stand. A single quote
// after a run of word characters that begins with a digit is a digit
// separator, as the machine reads it.
template <typename Visit>
void ForEachOutsideLiterals(std::string_view text, Visit visit) {
  char quote = 0;
  bool escaped = false;
  bool digitRun = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char ch = text[at];
    if (quote != 0) {
      if (escaped) {
        escaped = false;
      } else if (ch == '\\') {
        escaped = true;
      } else if (ch == quote) {
        quote = 0;
      }
      continue;
    }
    if (IsWordChar(ch)) {
      if (at == 0 || !(IsWordChar(text[at - 1]) || (digitRun && text[at - 1] == '\''))) digitRun = IsDigit(ch);
      visit(at);
      continue;
    }
    if (ch == '"' || (ch == '\'' && !digitRun)) {
      quote = ch;
      continue;
    }
    if (ch != '\'') digitRun = false;
    visit(at);
  }
}

// The last semicolon outside the literals of a header text; npos for none.
inline std::size_t LastSemicolon(std::string_view text) {
  std::size_t last = std::string_view::npos;
  ForEachOutsideLiterals(text, [&](std::size_t at) {
    if (text[at] == ';') last = at;
  });
  return last;
}

// The first opening parenthesis outside the literals of a declaration
// text; npos for none.
inline std::size_t FirstOpenParen(std::string_view text) {
  std::size_t first = std::string_view::npos;
  ForEachOutsideLiterals(text, [&](std::size_t at) {
    if (text[at] == '(' && first == std::string_view::npos) first = at;
  });
  return first;
}

// Hands `header` the declaration that a kept text holds from `at` (its
// length after its last semicolon), as the machine hands a cleared one.
inline void DeclareKept(OldStyleHeader& header, const DeclBuffer& decl, std::size_t at) {
  const std::string_view declaration = TrimBlanks(std::string_view(decl.data + at, decl.length - at));
  header.OnSemicolon(declaration, FirstOpenParen(declaration));
}

// What follows a header text's last semicolon, as a clear there would
// leave it: without the blank that would begin it. The whole text when it
// holds none.
inline std::string_view TextAfterKept(std::string_view text) {
  std::size_t from = LastSemicolon(text);
  if (from == std::string_view::npos) return text;
  for (++from; from < text.size() && text[from] == ' ';) ++from;
  return std::string_view(text.data() + from, text.size() - from);
}

// A header text holds a semicolon only when it is an old-style header
// kept whole, ending with its last one.
inline bool IsKeptOldStyle(std::string_view text) {
  return LastSemicolon(text) != std::string_view::npos && TextAfterKept(text).empty();
}

// Whether what follows a kept old-style text's last semicolon, when it
// holds one, would open a function: parentheses, and no "=" outside them.
inline bool TailOpensFunction(std::string_view text) {
  if (LastSemicolon(text) == std::string_view::npos) return true;
  const std::string_view tail = TextAfterKept(text);
  bool open = false, close = false, assignment = false;
  int nesting = 0;
  ForEachOutsideLiterals(tail, [&](std::size_t at) {
    const char ch = tail[at];
    if (ch == '(' || ch == '[') {
      open = open || ch == '(';
      ++nesting;
    } else if (ch == ')' || ch == ']') {
      close = close || ch == ')';
      if (nesting > 0) --nesting;
    } else if (ch == '=' && nesting == 0) {
      assignment = true;
    }
  });
  return open && close && !assignment;
}

// The prototype that an old-style header kept whole defines, made by
// `promoter` as the machine's semicolons would have made it; null when it
// defines none, or when memory ran out (promoter.failed()).
inline const char* PrototypeOfKept(OldStyleHeader& promoter, std::string_view text) {
  promoter.Drop();
  std::size_t from = 0;
  bool defines = true;
  ForEachOutsideLiterals(text, [&](std::size_t at) {
    if (text[at] != ';' || !defines) return;
    const std::string_view declaration = TrimBlanks(std::string_view(text.data() + from, at - from));
    promoter.OnSemicolon(declaration, FirstOpenParen(declaration));
    defines = promoter.pending();
    from = at + 1;
  });
  if (!defines || !TrimBlanks(std::string_view(text.data() + from, text.size() - from)).empty()) return nullptr;
  return promoter.Take();
}

// The machine's text holds an old-style header's text kept whole, up to
// state.oldStyleKeptAt: no drop came since.
inline bool KeepsOldStyleText(const ScanState& state, const DeclBuffer& decl) {
  return state.oldStyleKeptAt != 0 && state.oldStyleKeptDrops == decl.drops;
}

// The machine's text holds an old-style header kept whole, and but a blank
// after its last semicolon.
inline bool HoldsKeptOldStyle(const ScanState& state, const DeclBuffer& decl) {
  const std::size_t at = state.oldStyleKeptAt;
  return KeepsOldStyleText(state, decl) && state.oldStyle.pending() &&
         (decl.length == at || (decl.length == at + 1 && decl.data[at] == ' '));
}

// A kept old-style text that more text follows at a brace: the text from
// `at` (its length after its last semicolon) alone, as it would stand had
// the semicolons cleared it, its marks counted outside literals alone, as
// gathering counts them.
inline void KeepTextAfter(DeclBuffer& decl, std::size_t at) {
  while (at < decl.length && decl.data[at] == ' ') ++at;
  std::memmove(decl.data, decl.data + at, decl.length - at);
  decl.length -= at;
  decl.hasOpenParen = decl.hasCloseParen = decl.hasAssignment = false;
  decl.nesting = 0;
  ForEachOutsideLiterals(decl.View(), [&decl](std::size_t i) {
    const auto ch = static_cast<unsigned char>(decl.data[i]);
    if (ch == '(' && !decl.hasOpenParen) decl.openAt = i;
    decl.NoteMark(ch);
  });
}

}  // namespace
}  // namespace declex::machine

#endif  // DECLEX_KEPT_OLD_STYLE_H_
