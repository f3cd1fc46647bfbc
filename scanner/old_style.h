// Old-style (K&R) definitions, whose parameters are declared between the
// closing parenthesis and the body, turned into the prototypes they define:
//   int f(a, c)   int a; char c;   {      gives   int f(int a, int c)
// Internal to the scanner, which hands it the declaration texts that its
// semicolons end outside bodies and asks for the prototype at the brace.
#ifndef DECLEX_OLD_STYLE_H_
#define DECLEX_OLD_STYLE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_block.h"

namespace declex {

// Recognises old-style headers from the declaration texts that semicolons
// end outside bodies, and turns a pending one into its prototype. Copyable:
// it is part of the per-scan state that may be saved and restored.
class OldStyleHeader {
 public:
  OldStyleHeader() = default;
  OldStyleHeader(const OldStyleHeader& other) { *this = other; }
  OldStyleHeader& operator=(const OldStyleHeader& other);
  ~OldStyleHeader();

  // A semicolon outside a body ended `text` (the declaration text gathered
  // since the last clear). Cheap unless a header is pending or `text` holds
  // an opening parenthesis.
  // `open` is where its first opening parenthesis outside literals lies,
  // npos for none.
  void OnSemicolon(std::string_view text, std::size_t open) {
    if (open >= text.size() || text[open] != '(') open = std::string_view::npos;
    if (open != std::string_view::npos || pending_) OnCandidate(text, open);
  }

  // A text without literals.
  void OnSemicolon(std::string_view text) { OnSemicolon(text, text.find('(')); }

  bool pending() const { return pending_; }
  // Takes the memory that a candidate keeps now, on the thread that calls
  // it (a reading in parts makes its machines on one thread, so that no
  // part's thread costs the process an arena of its own); false when it
  // cannot be had.
  bool Prepare() { return Have(); }
  // A header is pending that memory could not be had for, or was when Take
  // could not give it.
  bool failed() const {
    return takeFailed_ ||
           (pending_ && (kept_ == nullptr || kept_->head.failed() || kept_->names.failed() ||
                         kept_->entries.failed() || kept_->index.failed() || kept_->parameters.failed() ||
                         kept_->prototype.failed()));
  }

  // An opening brace with an empty declaration text: the pending header's
  // prototype, NUL-terminated and valid until the next call, or nullptr when
  // none is pending (or memory ran out). Nothing stays pending.
  const char* Take();

  // Any other opening brace, a closing brace, the end of the text.
  void Drop() { pending_ = false; }

 private:
  // One list name: where it lies in names_, where its parameter lies in
  // parameters_ (empty while no declaration has declared it), and the next
  // name of the list that is spelt the same.
  struct Name {
    std::size_t begin;
    std::size_t end;
    std::size_t parameterBegin;
    std::size_t parameterEnd;
    std::size_t sameNext;  // kNoName when none
  };
  static constexpr std::size_t kNoName = static_cast<std::size_t>(-1);

  void OnCandidate(std::string_view text, std::size_t open);
  bool Recognise(std::string_view text, std::size_t open);
  void AddName(std::string_view name);
  void IndexNames();
  std::size_t FirstNamed(std::string_view name) const;
  void Declare(std::string_view declarations);
  Name* Names() { return reinterpret_cast<Name*>(kept_->entries.data()); }
  const Name* Names() const { return reinterpret_cast<const Name*>(kept_->entries.data()); }
  std::string_view NameText(const Name& name) const {
    return std::string_view(kept_->names.data() + name.begin, name.end - name.begin);
  }

  // What a candidate keeps, in memory of its own taken at the first one, so
  // that a copy of a header with none pending (every conditional group's
  // saved state holds one) costs nothing.
  struct Kept {
    ByteBlock head;        // the text before the parenthesis
    ByteBlock names;       // the list's names, one after the other
    std::size_t count = 0; // the number of names
    ByteBlock entries;     // a Name per list name
    // The first list name of each spelling, by hash, so that a declaration
    // finds its name at once however long the list: indices + 1, 0 for none.
    ByteBlock index;
    std::size_t indexSize = 0;  // slots in index, a power of two
    ByteBlock parameters;  // the parameters declared so far
    ByteBlock prototype;   // what the last Take gave
  };
  bool Have();

  bool pending_ = false;
  bool takeFailed_ = false;
  Kept* kept_ = nullptr;
};

}  // namespace declex

#endif  // DECLEX_OLD_STYLE_H_
