// The one growable block of the core: bytes in memory from malloc. Memory
// that cannot be had is remembered, never thrown (see scan_prototypes.h).
#ifndef DECLEX_BYTE_BLOCK_H_
#define DECLEX_BYTE_BLOCK_H_

#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

namespace declex {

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
  // Room for `capacity` bytes in all; false (and nothing changed) when the
  // memory cannot be had. Grows by doubling, from `minimum` bytes: most
  // blocks of the every-branch reading hold a few events.
  bool Reserve(std::size_t capacity, std::size_t minimum = 16);
  // Inline while the block has room: directive texts are appended a
  // character at a time.
  void Append(const char* bytes, std::size_t count) {
    if (count <= capacity_ - size_ && !failed_ && count != 0) {
      std::memcpy(data_ + size_, bytes, count);
      size_ += count;
    } else {
      Grow(bytes, count);
    }
  }
  void Append(std::string_view text) { Append(text.data(), text.size()); }
  void Append(char ch) {
    if (size_ < capacity_ && !failed_) {
      data_[size_++] = ch;
    } else {
      Grow(&ch, 1);
    }
  }
  // `count` zero bytes.
  void AppendZeros(std::size_t count);
  void Truncate(std::size_t size) {
    if (size < size_) size_ = size;
  }
  // Exchanges the bytes and memory of two blocks.
  void Swap(ByteBlock& other) {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(failed_, other.failed_);
  }
  // Counts `count` more bytes, written by the caller into the room after
  // size() that Reserve made; never more than that room.
  void Commit(std::size_t count) { size_ += count < capacity_ - size_ ? count : capacity_ - size_; }
  // Marks the block failed, as memory that could not be had does.
  void MarkFailed() { failed_ = true; }
  // A NUL after the bytes, not counted in size(); false when it found no room.
  bool Terminate();

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  std::string_view view() const { return std::string_view(data_ != nullptr ? data_ : "", size_); }
  bool failed() const { return failed_; }

 private:
  void Grow(const char* bytes, std::size_t count);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool failed_ = false;
};

}  // namespace declex

#endif  // DECLEX_BYTE_BLOCK_H_
