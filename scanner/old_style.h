// Old-style (K&R) definitions, whose parameters are declared between the
// closing parenthesis and the body, turned into the prototypes they define:
//   int f(a, c)   int a; char c;   {      gives   int f(int a, int c)
// Internal to the scanner, which hands it the declaration texts that its
// semicolons end outside bodies and asks for the prototype at the brace.
#ifndef DECLEX_OLD_STYLE_H_
#define DECLEX_OLD_STYLE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace declex {

// Recognises old-style headers from the declaration texts that semicolons
// end outside bodies, and turns a pending one into its prototype. Copyable:
// it is part of the per-scan state that may be saved and restored.
class OldStyleHeader {
 public:
  // A semicolon outside a body ended `text` (the declaration text gathered
  // since the last clear). Cheap unless a header is pending or `text` holds
  // an opening parenthesis.
  void OnSemicolon(std::string_view text) {
    const std::size_t open = text.find('(');
    if (open != std::string_view::npos || pending_) OnCandidate(text, open);
  }

  bool pending() const { return pending_; }

  // An opening brace with an empty declaration text: the pending header's
  // prototype; false when none is pending. Nothing stays pending.
  bool Take(std::string& prototype);

  // Any other opening brace, a closing brace, the end of the text.
  void Drop() { pending_ = false; }

 private:
  void OnCandidate(std::string_view text, std::size_t open);
  bool Recognise(std::string_view text, std::size_t open);
  void Declare(std::string_view declarations);

  bool pending_ = false;
  std::string head_;                     // the text before the parenthesis
  std::vector<std::string> names_;       // the parameter names, in order
  std::vector<std::string> parameters_;  // each name's parameter, empty while undeclared
};

}  // namespace declex

#endif  // DECLEX_OLD_STYLE_H_
