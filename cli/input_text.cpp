#include "input_text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// A text of this size or more has line numbers that the scanner cannot hold.
constexpr std::size_t kLimit = INT_MAX;
constexpr std::size_t kFirstBlock = 64 * 1024;

#if defined(MADV_HUGEPAGE)
// Large blocks are aligned and rounded to huge pages: reading into them
// faults a page per 2 MiB instead of per 4 KiB.
constexpr std::size_t kHugePage = 2 * 1024 * 1024;
#endif

long ReadSome(int fd, char* into, std::size_t room) {
#ifdef _WIN32
  const unsigned count = room > 0x40000000u ? 0x40000000u : static_cast<unsigned>(room);
  return _read(fd, into, count);
#else
  return static_cast<long>(read(fd, into, room));
#endif
}

}  // namespace

InputText::~InputText() { std::free(block_); }

bool InputText::Reserve(std::size_t capacity, std::string& cause) {
  if (capacity <= capacity_) return true;
  char* grown = nullptr;
#if defined(MADV_HUGEPAGE)
  if (capacity >= kHugePage) {
    capacity = (capacity + kHugePage - 1) / kHugePage * kHugePage;
    grown = static_cast<char*>(std::aligned_alloc(kHugePage, capacity));
    if (grown != nullptr) {
      (void)madvise(grown, capacity, MADV_HUGEPAGE);
      if (block_ != nullptr) std::memcpy(grown, block_, capacity_);
      std::free(block_);
    }
  } else
#endif
  {
    grown = static_cast<char*>(std::realloc(block_, capacity));
  }
  if (grown == nullptr) {
    cause = std::strerror(ENOMEM);
    return false;
  }
  block_ = grown;
  capacity_ = capacity;
  return true;
}

bool InputText::Read(int fd, std::string& cause) {
  std::size_t expected = 0;
  struct stat info;
  if (fstat(fd, &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      cause = std::strerror(EISDIR);
      return false;
    }
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
      if (static_cast<unsigned long long>(info.st_size) >= kLimit) {
        cause = "text too large (2 GiB or more)";
        return false;
      }
      expected = static_cast<std::size_t>(info.st_size);
    }
  }
  // One byte for the NUL, one to see the end of a file that was the size
  // that fstat gave.
  if (!Reserve(expected > 0 ? expected + 2 : kFirstBlock, cause)) return false;
  std::size_t size = 0;
  for (;;) {
    if (capacity_ - size < 2) {
      if (capacity_ >= kLimit) {
        cause = "text too large (2 GiB or more)";
        return false;
      }
      if (!Reserve(capacity_ * 2 < kLimit + 1 ? capacity_ * 2 : kLimit + 1, cause)) return false;
    }
    const long got = ReadSome(fd, block_ + size, capacity_ - size - 1);
    if (got < 0) {
      if (errno == EINTR) continue;
      cause = std::strerror(errno);
      return false;
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
    if (size >= kLimit) {
      cause = "text too large (2 GiB or more)";
      return false;
    }
  }
  block_[size] = '\0';
  return true;
}
