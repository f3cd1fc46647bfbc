// The text of one input, for the scanner to read. A large regular file is
// mapped, neither cleared nor copied (the text ends at its first NUL, which
// the scanner finds itself, or, for a text read once, the follower that
// brings it in as the scan goes); other inputs are read once into a block: the
// size that fstat gives, one read loop, no copies. Standard input and other
// streams of unknown size grow the block as they come. Reading stops at the
// first NUL byte, where the text ends.
#ifndef DECLEX_INPUT_TEXT_H_
#define DECLEX_INPUT_TEXT_H_

#include <cstddef>
#include <string>

#include "bulk_path.h"
#include "system.h"

// Gives back the pages of a mapped text that a reading has passed.
class MappedRelease final : public declex::TextRelease {
 public:
  const char* text = nullptr;
  void Release(std::size_t from, std::size_t to) override;
};

// Follows the first-branch reading of a mapped text: it brings the text in
// a window ahead of the reading, looking for its first NUL on the way, and
// gives back what lies well behind the reading, so that only a few windows
// of a large file are resident at any time.
class TextFollower final : public declex::ScanProgress {
 public:
  // `text`: `size` bytes mapped, with no NUL before `nulFreeUpTo`.
  void Start(const char* text, std::size_t size, std::size_t nulFreeUpTo);
  void Passed(std::size_t position) override;
  // After the scan: true when the scan read past the text's first NUL, which
  // is found only now, or which a single step of the reading passed before
  // it was seen; the text must then be scanned again up to it (Again).
  bool Overtaken();
  void Again() { Start(text_, nul_, nul_); }

 private:
  void LookAhead(std::size_t position, std::size_t until);

  const char* text_ = nullptr;
  std::size_t size_ = 0;
  std::size_t checked_ = 0;  // no NUL before it
  MappedRelease pages_;
  declex::PassedRelease passed_;
  std::size_t nul_ = 0;
  bool found_ = false;
  bool overtaken_ = false;
};

class InputText {
 public:
  InputText() = default;
  InputText(const InputText&) = delete;
  InputText& operator=(const InputText&) = delete;
  ~InputText();

  // Reads `file`, named `name` in messages, to its end or its first NUL,
  // replacing the previous text; the block is kept for the next input. A
  // mapped file has its pages brought in at once, up to that NUL alone.
  // False with `cause` set (a read error, a folder, a text of 2 GiB or more).
  bool Read(sys::File file, const std::string& name, std::string& cause);
  // The same for a text that is scanned once, by the first-branch reading:
  // a large file is then brought in as the scan goes (Follow), not at once.
  bool ReadForOneReading(sys::File file, const std::string& name, std::string& cause);

  // NUL-terminated; the text ends at its first NUL, as a document does.
  const char* text() const { return mapped_text_ != nullptr ? mapped_text_ : block_ != nullptr ? block_ : ""; }
  // Whether the text is the file itself, mapped: the file could still
  // shrink under the reading.
  bool mapped() const { return mapped_text_ != nullptr; }
  // The follower of a text read by ReadForOneReading and mapped, else null.
  TextFollower* Follow();
  // Where the text's first NUL lies at the latest, for a reading in parts
  // that looks for it at once; 0 when it is to be looked for first.
  std::size_t limit() const { return limit_; }
  // For a mapped text, what gives back the pages that a reading in parts has passed; else null.
  declex::TextRelease* release() { return mapped_text_ != nullptr ? &release_ : nullptr; }

 private:
  bool ReadText(sys::File file, const std::string& name, bool followed, std::string& cause);
  bool Reserve(std::size_t capacity, std::string& cause);
  void Release();

  char* block_ = nullptr;
  std::size_t capacity_ = 0;
  bool mapped_ = false;  // a block of its own mapping, not of the allocator
  const char* mapped_text_ = nullptr;  // the file itself, mapped
  std::size_t mapped_size_ = 0;
  bool followed_ = false;
  std::size_t limit_ = 0;
  MappedRelease release_;
  TextFollower follower_;
};

#endif  // DECLEX_INPUT_TEXT_H_
