// The listing composer: an include guard around one "HEADER;" line per
// function header that the scanner reports, appended piece by piece to a
// sink. No platform dependency. What the add-in includes: no standard
// container or string here (the rule is in scan_prototypes.h).
#ifndef DECLEX_COMPOSER_H_
#define DECLEX_COMPOSER_H_

#include <cstddef>

#include "byte_block.h"
#include "scan_prototypes.h"

// Where a listing goes. The composer only ever appends at the end.
class ListingSink {
 public:
  // Appends `length` bytes; false when the sink could not take them.
  virtual bool Append(const char* text, std::size_t length) = 0;
  // Appends the NUL-terminated `text`, then the `endLength` bytes of `end`.
  virtual bool AppendLine(const char* text, const char* end, std::size_t endLength);

 protected:
  ~ListingSink() = default;
};

// Gathers the listing in one growing block, always NUL-terminated.
// Allocation failure is remembered, never thrown.
class MemorySink final : public ListingSink {
 public:
  MemorySink() = default;
  MemorySink(const MemorySink&) = delete;
  MemorySink& operator=(const MemorySink&) = delete;

  bool Append(const char* text, std::size_t length) override;
  bool AppendLine(const char* text, const char* end, std::size_t endLength) override;
  // Room for `capacity` bytes in one block, so that a listing up to that size
  // is never moved as it grows; false, and nothing changed, when the memory
  // cannot be had (appends still grow the block then).
  bool Reserve(std::size_t capacity) { return block_.Reserve(capacity, 4096); }

  const char* data() const { return block_.data() != nullptr ? block_.data() : ""; }
  std::size_t size() const { return block_.size(); }
  bool failed() const { return block_.failed(); }
  // Drops what was appended after the first `size` bytes.
  void Truncate(std::size_t size) { block_.Truncate(size); }

 private:
  declex::ByteBlock block_;
};

// Formats a printf-style `format` ("%s" arguments are copied byte for byte,
// never read as formats) and appends the result to `sink`, however long it
// is. Returns nonzero when the sink took the whole text.
int AppendListingText(ListingSink& sink, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The scanner's callback: appends "text;" CR LF to the sink of the listing in
// progress. Returns nonzero on success, 0 outside a listing or on failure.
int EmitPrototypeLine(int line, const char* text);

// The listing sequence: the guard's opening lines, one line per function
// header of the NUL-terminated `documentText`, the closing lines. Returns true
// when the sink took every piece.
// With `parts`, a long document is read in parts that it runs at once.
bool ComposeListing(const char* documentText, ListingSink& sink, declex::PartRunner* parts = nullptr);

#endif  // DECLEX_COMPOSER_H_

