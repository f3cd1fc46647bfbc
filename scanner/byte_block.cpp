/*
 * Grows, copies and frees one heap block that remembers when memory ran out. Grow, AppendZeros and
 * Terminate ask Reserve for room and raise failed_ when it is refused. While that flag is up,
 * appends leave the bytes as they are; Clear lowers it.
 */
#include "byte_block.h"

#include <cstring>

#include "memory.h"

namespace declex {

ByteBlock& ByteBlock::operator=(const ByteBlock& other) {
  if (this == &other) return *this;
  Clear();
  Append(other.data_, other.size_);
  failed_ = failed_ || other.failed_;
  return *this;
}

ByteBlock::~ByteBlock() { memory::Free(data_); }

bool ByteBlock::Reserve(std::size_t capacity, std::size_t minimum) {
  if (capacity <= capacity_) return true;
  std::size_t grown = capacity_ < minimum ? minimum : capacity_;
  while (grown < capacity) {
    // One more doubling would wrap std::size_t, so the request is refused instead. From an empty
    // block, a request for 40 bytes goes 16, 32, 64.
    if (grown > static_cast<std::size_t>(-1) / 2) return false;
    grown *= 2;
  }
  char* block = static_cast<char*>(memory::Reallocate(data_, grown));
  if (block == nullptr) return false;
  data_ = block;
  capacity_ = grown;
  return true;
}

void ByteBlock::AppendZeros(std::size_t count) {
  if (count == 0 || failed_) return;
  if (count > capacity_ - size_ && !Reserve(size_ + count)) {
    failed_ = true;
    return;
  }
  std::memset(data_ + size_, 0, count);
  size_ += count;
}

void ByteBlock::Grow(const char* bytes, std::size_t count) {
  if (count == 0 || failed_) return;
  if (count > capacity_ - size_ && !Reserve(size_ + count)) {
    failed_ = true;
    return;
  }
  std::memcpy(data_ + size_, bytes, count);
  size_ += count;
}

bool ByteBlock::Terminate() {
  if (failed_ || (size_ == capacity_ && !Reserve(size_ + 1))) {
    failed_ = true;
    return false;
  }
  data_[size_] = '\0';
  return true;
}

}  // namespace declex
