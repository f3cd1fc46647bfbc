// The text of one input, for the scanner to read. A large regular file is
// mapped, neither cleared nor copied (the text ends at its first NUL, which
// the scanner finds itself); other inputs are read once into a block: the
// size that fstat gives, one read loop, no copies. Standard input and other
// streams of unknown size grow the block as they come. Reading stops at the
// first NUL byte, where the text ends.
#ifndef DECLEX_INPUT_TEXT_H_
#define DECLEX_INPUT_TEXT_H_

#include <cstddef>
#include <string>

#include "system.h"

class InputText {
 public:
  InputText() = default;
  InputText(const InputText&) = delete;
  InputText& operator=(const InputText&) = delete;
  ~InputText();

  // Reads `file`, named `name` in messages, to its end or its first NUL,
  // replacing the previous text; the block is kept for the next input.
  // False with `cause` set (a read error, a folder, a text of 2 GiB or more).
  bool Read(sys::File file, const std::string& name, std::string& cause);

  // NUL-terminated; the text ends at its first NUL, as a document does.
  const char* text() const { return mapped_text_ != nullptr ? mapped_text_ : block_ != nullptr ? block_ : ""; }
  // Whether the text is the file itself, mapped: the file could still
  // shrink under the reading.
  bool mapped() const { return mapped_text_ != nullptr; }

 private:
  bool Reserve(std::size_t capacity, std::string& cause);
  void Release();

  char* block_ = nullptr;
  std::size_t capacity_ = 0;
  bool mapped_ = false;  // a block of its own mapping, not of the allocator
  const char* mapped_text_ = nullptr;  // the file itself, mapped
  std::size_t mapped_size_ = 0;
};

#endif  // DECLEX_INPUT_TEXT_H_
