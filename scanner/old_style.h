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

namespace declex {

// Bytes in a block from malloc. The scanner keeps clear of operator new and
// of the string classes' growth, which would link the C++ exception runtime
// into the add-in (see addin/CMakeLists.txt). Memory that cannot be had is
// remembered, never thrown.
class ByteBlock {
 public:
  ByteBlock() = default;
  ByteBlock(const ByteBlock& other) { *this = other; }
  ByteBlock& operator=(const ByteBlock& other);
  ~ByteBlock();

  void Clear() {
    size_ = 0;
    failed_ = false;
  }
  void Append(const char* bytes, std::size_t count);
  void Append(std::string_view text) { Append(text.data(), text.size()); }
  void Append(char ch) { Append(&ch, 1); }
  void Truncate(std::size_t size) {
    if (size < size_) size_ = size;
  }

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return std::string_view(data_ != nullptr ? data_ : "", size_); }
  bool failed() const { return failed_; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool failed_ = false;
};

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
  bool Take(std::string& prototype) {
    const char* text = Take();
    if (text == nullptr) return false;
    prototype.assign(text, prototype_.size() - 1);
    return true;
  }

  // The same without a string: the prototype, NUL-terminated and valid until
  // the next call, or nullptr when none is pending (or memory ran out).
  const char* Take();

  // Any other opening brace, a closing brace, the end of the text.
  void Drop() { pending_ = false; }

 private:
  // Where a list name's parameter lies in parameters_; empty while no
  // declaration has declared the name.
  struct Slot {
    std::size_t begin;
    std::size_t end;
  };

  void OnCandidate(std::string_view text, std::size_t open);
  bool Recognise(std::string_view text, std::size_t open);
  void Declare(std::string_view declarations);
  Slot SlotAt(std::size_t index) const;
  void SetSlot(std::size_t index, Slot slot);

  bool pending_ = false;
  ByteBlock head_;        // the text before the parenthesis
  ByteBlock names_;       // the list's names, each followed by a comma
  std::size_t count_ = 0; // the number of names
  ByteBlock slots_;       // a Slot per name
  ByteBlock parameters_;  // the parameters declared so far
  ByteBlock prototype_;   // what the last Take gave
};

}  // namespace declex

#endif  // DECLEX_OLD_STYLE_H_
