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

// A kept text holds no literal where it is read again: the machine keeps
// none that does (Machine::OldStyleSemicolon), and the alternatives give up
// on one that a literal followed. So each semicolon and parenthesis in it
// is one that the machine gathered, and a plain search finds it.

// The first opening parenthesis of a declaration; npos for none.
inline std::size_t FirstOpenParen(std::string_view text) { return text.find('('); }

// Hands `header` the declaration that a kept text holds from `at` (its
// length after its last semicolon), as the machine hands a cleared one:
// its marks are that declaration's (DeclBuffer::AfterKeptSemicolon).
inline void DeclareKept(OldStyleHeader& header, const DeclBuffer& decl, std::size_t at) {
  const std::string_view declaration = TrimBlanks(std::string_view(decl.data + at, decl.length - at));
  const auto begin = static_cast<std::size_t>(declaration.data() - decl.data);
  header.OnSemicolon(declaration, decl.hasOpenParen ? decl.openAt - begin : std::string_view::npos);
}

// What follows a kept text's last semicolon, as a clear there would leave
// it: without the blank that would begin it. The whole text when it holds
// none.
inline std::string_view TextAfterKept(std::string_view text) {
  std::size_t from = text.rfind(';');
  if (from == std::string_view::npos) return text;
  for (++from; from < text.size() && text[from] == ' ';) ++from;
  return std::string_view(text.data() + from, text.size() - from);
}

// An old-style header kept whole, ending with its last semicolon.
inline bool IsKeptOldStyle(const DeclBuffer& decl) { return decl.keptLength != 0 && TextAfterKept(decl.View()).empty(); }

// Whether a text that is no old-style header kept whole is a header at its
// brace: parentheses, and no "=" outside them. After a kept text its marks
// are those of what follows it.
inline bool OpensBody(const DeclBuffer& decl) {
  return decl.length != 0 && decl.hasOpenParen && decl.hasCloseParen && !decl.hasAssignment;
}

// The prototype that an old-style header kept whole defines, made by
// `promoter` as the machine's semicolons would have made it; null when it
// defines none, or when memory ran out (promoter.failed()).
inline const char* PrototypeOfKept(OldStyleHeader& promoter, std::string_view text) {
  promoter.Drop();
  std::size_t from = 0;
  for (std::size_t at = text.find(';'); at != std::string_view::npos; at = text.find(';', from)) {
    const std::string_view declaration = TrimBlanks(std::string_view(text.data() + from, at - from));
    promoter.OnSemicolon(declaration, FirstOpenParen(declaration));
    if (!promoter.pending()) return nullptr;
    from = at + 1;
  }
  if (!TrimBlanks(std::string_view(text.data() + from, text.size() - from)).empty()) return nullptr;
  return promoter.Take();
}

// The machine's text holds an old-style header's text kept whole, up to
// decl.keptLength.
inline bool KeepsOldStyleText(const DeclBuffer& decl) { return decl.keptLength != 0; }

// The machine's text holds an old-style header kept whole, and but a blank
// after its last semicolon.
inline bool HoldsKeptOldStyle(const ScanState& state, const DeclBuffer& decl) {
  const std::size_t at = decl.keptLength;
  return KeepsOldStyleText(decl) && state.oldStyle.pending() &&
         (decl.length == at || (decl.length == at + 1 && decl.data[at] == ' '));
}

// A kept old-style text that more text follows at a brace: the text after
// its last semicolon alone, as it would stand had the semicolons cleared
// it; its marks are already that text's.
inline void KeepTextAfter(DeclBuffer& decl) {
  std::size_t at = decl.keptLength;
  while (at < decl.length && decl.data[at] == ' ') ++at;
  std::memmove(decl.data, decl.data + at, decl.length - at);
  decl.length -= at;
  if (decl.hasOpenParen) decl.openAt -= at;
  decl.keptLength = 0;
}

}  // namespace
}  // namespace declex::machine

#endif  // DECLEX_KEPT_OLD_STYLE_H_
