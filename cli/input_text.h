// The text of one input, read once into the block that the scanner reads:
// the size that fstat gives, one read loop, no copies. Standard input and
// other streams of unknown size grow the block as they come. Reading stops
// at the first NUL byte, where the text ends.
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

  // Reads `file` to its end or its first NUL, replacing the previous text;
  // the block is kept for the next input. False with `cause` set (a read
  // error, a folder, a text of 2 GiB or more).
  bool Read(sys::File file, std::string& cause);

  // NUL-terminated; the text ends at its first NUL, as a document does.
  const char* text() const { return block_ != nullptr ? block_ : ""; }
  // The text's length, up to that NUL.
  std::size_t size() const { return size_; }

 private:
  bool Reserve(std::size_t capacity, std::string& cause);
  void Release();

  char* block_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  bool mapped_ = false;  // a block of its own mapping, not of the allocator
};

#endif  // DECLEX_INPUT_TEXT_H_
