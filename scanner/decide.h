// The names given on the command line (-D, -U) and what they decide of a
// conditional directive, in three values: a name that is not given is
// unknown, and an operator whose result does not depend on an unknown
// operand still decides (0 && X). Nothing here throws; memory comes from
// memory.h, and a block that could not be had is seen through failed().
#ifndef DECLEX_DECIDE_H_
#define DECLEX_DECIDE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_block.h"
#include "pool.h"

namespace declex {

// An integer of the preprocessor's arithmetic: its bits, and whether it is
// unsigned (a suffix u, or a literal too large to be signed).
struct PreprocessorValue {
  std::uint64_t bits = 0;
  bool isUnsigned = false;
};

// Reads an integer literal with its suffixes (decimal, 0x, 0b, octal) that
// makes all of `text`; false when it is not one.
bool ParseIntegerLiteral(std::string_view text, PreprocessorValue& value);

// The names given, each defined with a value or undefined; the last one
// given for a name holds.
class Definitions {
 public:
  // False when memory fails.
  bool Define(std::string_view name, PreprocessorValue value);
  bool Undefine(std::string_view name);
  bool empty() const { return entries_.size() == 0; }

  struct Entry {
    std::size_t offset;  // of the name in names_
    std::size_t length;
    bool defined;
    PreprocessorValue value;
  };
  // The entry of `name`, or -1.
  std::ptrdiff_t Find(std::string_view name) const;
  const Entry& operator[](std::size_t index) const { return entries_[index]; }
  std::size_t size() const { return entries_.size(); }

 private:
  bool Set(std::string_view name, bool defined, PreprocessorValue value);

  ByteBlock names_;
  Vector<Entry> entries_;
};

enum class Decision { kUnknown, kFalse, kTrue };

// What one reading decides: the given names, less those that a #define or
// #undef in the text made unknown from there on.
class Decider {
 public:
  explicit Decider(const Definitions& definitions);

  // The decision of a conditional directive, normalised (NormaliseDirective):
  // #if, #ifdef, #ifndef, #elif, #elifdef, #elifndef (#else is true).
  Decision Decide(std::string_view directive) const;
  // A #define or #undef of a given name makes it unknown from here on.
  void Note(std::string_view directive);
  // Memory for what it keeps could not be had.
  bool failed() const { return changed_.failed(); }

 private:
  const Definitions& definitions_;
  Vector<unsigned char> changed_;  // per entry: defined or undefined in the text
};

// The directive's word and what follows it, in a normalised line: "# elif  B"
// gives "elif" and "B".
struct DirectiveWords {
  std::string_view word;
  std::string_view rest;
};
DirectiveWords SplitDirectiveWords(std::string_view directive);

}  // namespace declex

#endif  // DECLEX_DECIDE_H_
