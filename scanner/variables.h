// The objects that a text defines at file scope, for the command's
// --variables: what the machine carries of a declaration while braces cut
// its text (VariableCut), and the line that declares the declaration's
// objects elsewhere (VariableLister). Cold code: the machine asks it at a
// semicolon or a brace outside every body, and only when the sink wants
// variables (FoundSink::variables). Nothing here throws.
#ifndef DECLEX_VARIABLES_H_
#define DECLEX_VARIABLES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_block.h"
#include "pool.h"

namespace declex {

// A declaration at file scope while braces cut its text: the machine keeps
// what came before each cut (its own block), with "{}" where the braces
// stood. Part of the scan's state, saved and restored with it.
struct VariableCut {
  // Open braces of the body of a structure, union or enumeration that the
  // declaration defines, nested ones counted too.
  std::int32_t aggregateDepth = 0;
  // Where the declaration's own text goes on in the machine's text, after
  // such a body, and the machine's count of drops then: a drop since makes
  // the text before it a macro call.
  std::size_t resumeAt = 0;
  std::size_t drops = 0;
  // Where the text was cleared before its first piece: the comment that
  // documents it ends above what follows.
  std::size_t from = 0;
};

// What a declaration at its semicolon gives.
enum class VariableListing {
  kNone,      // no object: a function declaration, a type alone, a macro call, typedef, static, extern
  kListed,    // line() declares its objects
  kUntagged,  // objects of a structure, union or enumeration without a tag: they cannot be declared elsewhere
};

class VariableLister {
 public:
  // `declaration`: the text gathered since the last semicolon outside bodies,
  // blank runs one, "{}" where a body or an initializer in braces stood.
  VariableListing List(std::string_view declaration);
  // After kListed: "extern ", the declaration without its initializers and
  // the bodies of its types, blank runs one, no ";"; valid until the next List.
  std::string_view line() const { return out_.view(); }
  // Memory for the last List could not be had: it gave kNone.
  bool failed() const { return failed_; }

  // A directive line of the text, normalised: "#define NAME static" (or
  // extern, or typedef) makes NAME such a word from here on, as SQLite's
  // SQLITE_PRIVATE and SQLITE_EXTERN are. A few are kept
  // (kMostExcludingWords), so that no text makes each declaration cost
  // more than a look at them. False when memory failed.
  bool NoteExcludingWord(std::string_view directive);
  // Whether a directive line as it stands may be one (a look for the words).
  static bool MayDefineExcludingWord(std::string_view raw);
  // Whether the declaration's first word is one that makes it no definition
  // of objects (most prototypes at file scope): a look at one word.
  bool StartsExcluded(std::string_view declaration) const;
  bool knowsExcludingWords() const { return excludingWords_.size() != 0; }
  static constexpr std::size_t kMostExcludingWords = 16;

 private:
  struct Level {
    std::size_t after;  // just after the group that the inner declarator stands in
    std::size_t end;    // where this level ends
    bool pointer;       // a pointer applies at this level
  };
  enum class Kind { kNoName, kFunction, kObject };

  bool Match(std::string_view text);
  // A quote or double quote that opens a literal, not a digit separator (after Match).
  bool OpensLiteral(std::string_view text, std::size_t at) const {
    return text[at] == '"' || (text[at] == '\'' && match_[at] != at);
  }
  Kind Classify(std::string_view text, std::size_t from, std::size_t to, bool needsSpecifier, bool& untagged,
                bool& strange);
  void Compose(std::string_view text, const std::size_t* ends, std::size_t count);

  ByteBlock out_;
  // For each opening parenthesis, bracket or brace, where its match lies.
  Vector<std::size_t> match_;
  Vector<std::size_t> open_;
  Vector<Level> levels_;
  Vector<std::size_t> segments_;
  bool failed_ = false;
  bool unbalanced_ = false;  // a parenthesis, bracket or brace that nothing closes
  ByteBlock excludingWords_;  // each followed by a NUL
  std::size_t excludingWordCount_ = 0;
  bool IsDefinedExcluding(std::string_view word) const;
};

// Whether a text before an opening brace opens a block of declarations:
// extern "C" or extern "C++".
bool OpensLinkageBlock(std::string_view text);

}  // namespace declex

#endif  // DECLEX_VARIABLES_H_
