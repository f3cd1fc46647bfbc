// The definitions of objects at file scope that --variables lists, read
// beside the machine's rules (state_machine.h) when its sink wants them:
// what braces and semicolons outside bodies do to such a definition, and
// the words that the text's directives define as static, extern or
// typedef. Its state is the machine's (ScanState::variables and the text
// that braces cut); the lister is variables.h.
#ifndef DECLEX_VARIABLE_READING_H_
#define DECLEX_VARIABLE_READING_H_

#include "kept_old_style.h"
#include "machine_state.h"
#include "variables.h"

namespace declex::machine {
namespace {

// The reading of one machine, `Machine`, which derives from this.
template <typename Machine>
class VariableReading {
 protected:
  // At a semicolon outside bodies, an opening and a closing brace outside
  // them, and a directive that may define such a word.
  void EndVariable(bool afterOldStyle);
  void VariableBrace();
  void VariableCloseBrace();
  void NoteExcludingWord();
  // Whether the text has defined such a word so far: a part, which cannot
  // know them, then does not fit.
  bool knowsExcludingWords() const { return variableLister_.knowsExcludingWords(); }

 private:
  Machine& Self() { return static_cast<Machine&>(*this); }
  void KeepVariablePiece();
  void DropVariable() {
    Machine& m = Self();
    m.variableText_.Clear();
    m.state_.variables.resumeAt = 0;
  }

  // Lists them, and keeps the words that the text's directives have defined
  // as static, extern or typedef: what the reading has learnt, as given
  // names note #define lines (decisions.h), not a state that branches restore.
  VariableLister variableLister_;
};

// "#define PRIVATE static" (or extern, or typedef): from here on the word
// makes a declaration no definition of objects, as the word it stands for.
template <typename Machine>
void VariableReading<Machine>::NoteExcludingWord() {
  Machine& m = Self();
  // Most directives hold none of the words: only those are normalised.
  const std::string_view raw(reinterpret_cast<const char*>(m.cursor_.text) + m.directiveStart_,
                             m.directiveEnd_ - m.directiveStart_);
  if (!VariableLister::MayDefineExcludingWord(raw)) return;
  ByteBlock line;
  NormaliseDirective(m.cursor_.text, m.directiveStart_, m.directiveEnd_, line);
  if (line.failed()) {
    m.GiveUp();
    return;
  }
  if (!variableLister_.NoteExcludingWord(line.view())) m.GiveUp();
}

// A definition of objects at file scope is listed at its semicolon (when
// the sink wants them); the braces outside bodies that cut its text keep
// what came before them, "{}" in their place: a type's body, whose own
// semicolons end nothing, and an initializer's, which the machine skips
// as a body. Any other brace ends the text, and so does a semicolon.
// Inside extern "C" { the text is read as outside it.
template <typename Machine>
void VariableReading<Machine>::KeepVariablePiece() {
  Machine& m = Self();
  VariableCut& cut = m.state_.variables;
  if (m.variableText_.size() == 0) cut.from = m.state_.clearedAt;
  std::string_view own = m.decl_.View();
  if (m.decl_.drops != cut.drops) {
    m.variableText_.Clear();
  } else {
    own.remove_prefix(std::min(cut.resumeAt, own.size()));
  }
  m.variableText_.Append(own);
  cut.drops = m.decl_.drops;
}

template <typename Machine>
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void VariableReading<Machine>::EndVariable(bool afterOldStyle) {
  Machine& m = Self();
  VariableCut& cut = m.state_.variables;
  // A semicolon in a type's body ends a member, not the declaration.
  if (cut.aggregateDepth != 0) return;
  // Most declarations at file scope are prototypes, "static" or "extern"
  // first; one that ends an old-style header's parameter declarations is none.
  const bool excluded =
      afterOldStyle || (m.variableText_.size() == 0 && variableLister_.StartsExcluded(m.decl_.View()));
  if (!m.state_.oldStyle.pending() && !m.decl_.lost && !excluded) {
    KeepVariablePiece();
    if (m.variableText_.failed()) {
      m.GiveUp();
      return;
    }
    switch (variableLister_.List(m.variableText_.view())) {
      case VariableListing::kListed:
        if (m.sink_.comments) m.NoteCommentFrom(cut.from);
        m.sink_.OnVariable(m.cursor_.line, variableLister_.line().data(), variableLister_.line().size());
        break;
      case VariableListing::kUntagged:
        m.sink_.OnUntaggedVariable(m.cursor_.line);
        break;
      case VariableListing::kNone:
        if (variableLister_.failed()) m.GiveUp();
        break;
    }
  }
  DropVariable();
}

// Called before the brace's own rule, which decides from the same fields.
template <typename Machine>
void VariableReading<Machine>::VariableBrace() {
  Machine& m = Self();
  VariableCut& cut = m.state_.variables;
  if (cut.aggregateDepth != 0) {
    // Nested in a type's body; what opens a body there is skipped as one.
    if (!m.decl_.empty() && !m.decl_.hasAssignment && !(m.decl_.hasOpenParen && m.decl_.hasCloseParen)) ++cut.aggregateDepth;
    return;
  }
  if (m.decl_.empty() || (m.decl_.hasOpenParen && m.decl_.hasCloseParen && !m.decl_.hasAssignment) ||
      KeepsOldStyleText(m.decl_) || OpensLinkageBlock(m.decl_.View())) {
    DropVariable();
    return;
  }
  KeepVariablePiece();
  m.variableText_.Append("{}", 2);
  if (m.variableText_.failed()) m.GiveUp();
  // The machine's text is cleared at this brace: the next piece begins there.
  cut.resumeAt = 0;
  if (!m.decl_.hasAssignment) cut.aggregateDepth = 1;
}

template <typename Machine>
void VariableReading<Machine>::VariableCloseBrace() {
  Machine& m = Self();
  VariableCut& cut = m.state_.variables;
  if (cut.aggregateDepth == 0) {
    DropVariable();  // extern "C"'s, or a stray one
    return;
  }
  if (--cut.aggregateDepth != 0) return;
  // What the body left gathered stays in the machine's text: the declaration goes on after it.
  cut.resumeAt = m.decl_.length;
  cut.drops = m.decl_.drops;
}

}  // namespace
}  // namespace declex::machine

#endif  // DECLEX_VARIABLE_READING_H_
