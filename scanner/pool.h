// The scanner's two containers, for memory that a reading may fail to get:
// nothing here throws, and a failed allocation changes nothing but a flag
// that the owner tests (failed()), so that what was there stays whole.
//   Vector: plain records side by side (trivially copyable ones).
//   Pool: records that keep their place in memory while others come and go,
//   taken and given back in stack order; one given back keeps its memory
//   and is taken again first, since groups open and close by the thousand.
#ifndef DECLEX_POOL_H_
#define DECLEX_POOL_H_

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "memory.h"

namespace declex {

template <typename Record>
class Vector {
  static_assert(std::is_trivially_copyable<Record>::value, "a Vector moves its records as bytes");

 public:
  Vector() = default;
  Vector(const Vector&) = delete;
  Vector& operator=(const Vector&) = delete;
  ~Vector() { memory::Free(data_); }

  bool Add(const Record& record) {
    if (size_ == capacity_ && !Reserve(size_ + 1)) return false;
    data_[size_++] = record;
    return true;
  }
  // `count` records from `records` at the end, or none.
  bool Append(const Record* records, std::size_t count) {
    if (count == 0) return true;
    if (count > capacity_ - size_ && !Reserve(size_ + count)) return false;
    std::memcpy(static_cast<void*>(data_ + size_), records, count * sizeof(Record));
    size_ += count;
    return true;
  }
  // Exactly `count` records, each `fill`.
  bool Fill(std::size_t count, const Record& fill) {
    size_ = 0;
    if (!Reserve(count)) return false;
    for (std::size_t i = 0; i < count; ++i) data_[i] = fill;
    size_ = count;
    return true;
  }
  // The records of `other`, or, when memory fails, none.
  bool CopyFrom(const Vector& other) {
    if (this == &other) return true;
    size_ = 0;
    failed_ = other.failed_;
    return Append(other.data_, other.size_);
  }
  bool Reserve(std::size_t count) {
    if (count <= capacity_) return true;
    // From 64 bytes' worth: most vectors hold one or two records.
    constexpr std::size_t kFirst = sizeof(Record) >= 64 ? 1 : 64 / sizeof(Record);
    std::size_t grown = capacity_ < kFirst ? kFirst : capacity_;
    while (grown < count) {
      if (grown > static_cast<std::size_t>(-1) / (4 * sizeof(Record))) return Refused();
      grown *= 2;
    }
    void* block = memory::Reallocate(data_, grown * sizeof(Record));
    if (block == nullptr) return Refused();
    data_ = static_cast<Record*>(block);
    capacity_ = grown;
    return true;
  }
  void Clear() {
    size_ = 0;
    failed_ = false;
  }
  void Truncate(std::size_t size) {
    if (size < size_) size_ = size;
  }
  void Swap(Vector& other) {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(failed_, other.failed_);
  }

  Record& operator[](std::size_t index) { return data_[index]; }
  const Record& operator[](std::size_t index) const { return data_[index]; }
  const Record* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool failed() const { return failed_; }

 private:
  bool Refused() {
    failed_ = true;
    return false;
  }

  Record* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool failed_ = false;
};

template <typename Record>
class Pool {
 public:
  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() {
    for (std::size_t i = 0; i < made_; ++i) Slot(i)->~Record();
    for (std::size_t c = 0; c < chunks_.size(); ++c) memory::Free(chunks_[c]);
  }

  // A record on top, made of `arguments`, or without them one given back
  // before and Reset; null when memory fails.
  template <typename... Arguments>
  Record* Push(Arguments&&... arguments) {
    if (count_ < made_) {
      Record* record = Slot(count_++);
      if constexpr (sizeof...(Arguments) == 0) {
        record->Reset();
      } else {
        record->~Record();
        new (record) Record(std::forward<Arguments>(arguments)...);
      }
      return record;
    }
    if (count_ == chunks_.size() * kChunk) {
      void* chunk = memory::Allocate(kChunk * sizeof(Record));
      if (chunk == nullptr) return Refused();
      if (!chunks_.Add(static_cast<Record*>(chunk))) {
        memory::Free(chunk);
        return Refused();
      }
    }
    Record* record = new (Slot(count_)) Record(std::forward<Arguments>(arguments)...);
    ++made_;
    ++count_;
    return record;
  }
  // Gives back the record on top, which keeps its memory for the next Push.
  void Pop() { --count_; }
  // The record at `index` made anew of `arguments`.
  template <typename... Arguments>
  Record* Remake(std::size_t index, Arguments&&... arguments) {
    Record* record = Slot(index);
    record->~Record();
    return new (record) Record(std::forward<Arguments>(arguments)...);
  }

  Record& operator[](std::size_t index) { return *Slot(index); }
  const Record& operator[](std::size_t index) const { return *Slot(index); }
  Record& Top() { return *Slot(count_ - 1); }
  std::size_t size() const { return count_; }
  bool failed() const { return failed_; }

 private:
  // Few enough that a shallow nest costs little, many enough that a deep
  // one costs few allocations.
  static constexpr std::size_t kChunk = 16;

  Record* Slot(std::size_t index) const { return chunks_[index / kChunk] + index % kChunk; }
  Record* Refused() {
    failed_ = true;
    return nullptr;
  }

  Vector<Record*> chunks_;
  std::size_t count_ = 0;
  std::size_t made_ = 0;  // records made: those past count_ were given back
  bool failed_ = false;
};

}  // namespace declex

#endif  // DECLEX_POOL_H_
