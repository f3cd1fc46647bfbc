#include "input_text.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

#include "system.h"

namespace {

// A text of this size or more has line numbers that the scanner cannot hold.
constexpr std::size_t kLimit = INT_MAX;
constexpr std::size_t kFirstBlock = 64 * 1024;
// From this size on a regular file is mapped: a fault maps several of its
// pages, where a read faults in each page of a fresh block and copies it.
// Below it the two cost the same.
constexpr std::size_t kMapFrom = 32 * 1024;

#if defined(MADV_HUGEPAGE)
// Large blocks start on a huge page: reading into them faults once per 2 MiB
// instead of once per 4 KiB, which halves the time of a whole run on a 10 MB
// file. Their size is rounded to small pages only: the tail past the last
// whole huge page stays in small pages rather than taking memory it never
// uses.
constexpr std::size_t kHugePage = 2 * 1024 * 1024;
constexpr std::size_t kSmallPage = 4096;
#endif

// The follower's steps: the reading is told of its position every kStep
// bytes; the text is brought in and checked kAhead bytes ahead of it, and
// given back behind it as PassedRelease says.
constexpr std::size_t kStep = declex::PassedRelease::kStep;
constexpr std::size_t kAhead = 512 * 1024;

// A mapped text that is not followed is brought in this much at a time, up
// to its first NUL and no further: a file whose text ends early (a sparse
// one, say) costs its text, not its size.
constexpr std::size_t kBringInWindow = 512 * 1024;

void BringInText(const char* text, std::size_t size) {
  for (std::size_t from = 0; from < size; from += kBringInWindow) {
    const std::size_t length = size - from < kBringInWindow ? size - from : kBringInWindow;
    sys::BringInMapped(text + from, length);
    if (std::memchr(text + from, '\0', length) != nullptr) return;
  }
}

}  // namespace

void MappedRelease::Release(std::size_t from, std::size_t to) { sys::ReleaseMapped(text + from, to - from); }

void TextFollower::Start(const char* text, std::size_t size, std::size_t nulFreeUpTo) {
  text_ = text;
  size_ = size;
  checked_ = nulFreeUpTo;
  pages_.text = text;
  passed_.Start(pages_, 0);
  found_ = nulFreeUpTo >= size;
  nul_ = size;
  overtaken_ = false;
  length = size;
  LookAhead(0, kAhead);
  mark = kStep;
}

// Reading the bytes ahead brings their pages in, a few at each fault.
void TextFollower::LookAhead(std::size_t position, std::size_t until) {
  if (found_ || until <= checked_) return;
  if (until > size_) until = size_;
  if (const void* nul = std::memchr(text_ + checked_, '\0', until - checked_)) {
    found_ = true;
    nul_ = static_cast<std::size_t>(static_cast<const char*>(nul) - text_);
    // The text ends there, unless the reading is past it already.
    overtaken_ = nul_ < position;
    length = overtaken_ ? position : nul_;
  }
  checked_ = until;
}

void TextFollower::Passed(std::size_t position) {
  passed_.Passed(position);
  LookAhead(position, position + kAhead);
  mark = position + kStep;
}

bool TextFollower::Overtaken() {
  // The scan may have read to its end without a mark.
  LookAhead(length, length);
  return overtaken_;
}

#if defined(MADV_HUGEPAGE)
namespace {

// A block of `size` bytes (a multiple of small pages) that starts on a huge
// page, mapped exactly: a mapping that ran on would let its tail take a huge
// page too.
char* MapHugeAligned(std::size_t size) {
  void* mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) munmap(mapped, aligned - start);
  munmap(reinterpret_cast<void*>(aligned + size), start + kHugePage - aligned);
  (void)madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<char*>(aligned);
}

}  // namespace
#endif

void InputText::Release() {
#if defined(MADV_HUGEPAGE)
  if (mapped_) {
    munmap(block_, capacity_);
    return;
  }
#endif
  std::free(block_);
}

InputText::~InputText() {
  sys::Unmap(mapped_text_, mapped_size_);
  Release();
}

bool InputText::Reserve(std::size_t capacity, std::string& cause) {
  if (capacity <= capacity_) return true;
  char* grown = nullptr;
  bool mapped = false;
#if defined(MADV_HUGEPAGE)
  if (capacity >= kHugePage) {
    capacity = (capacity + kSmallPage - 1) / kSmallPage * kSmallPage;
    grown = MapHugeAligned(capacity);
    mapped = grown != nullptr;
    if (mapped) {
      if (block_ != nullptr) std::memcpy(grown, block_, capacity_);
      Release();
    }
  } else
#endif
  {
    grown = static_cast<char*>(std::realloc(block_, capacity));
  }
  if (grown == nullptr) {
    cause = sys::ErrorText(ENOMEM);
    return false;
  }
  block_ = grown;
  capacity_ = capacity;
  mapped_ = mapped;
  return true;
}

bool InputText::Read(sys::File file, const std::string& name, std::string& cause) {
  return ReadText(file, name, false, cause);
}

bool InputText::ReadForOneReading(sys::File file, const std::string& name, std::string& cause) {
  return ReadText(file, name, true, cause);
}

TextFollower* InputText::Follow() {
  if (mapped_text_ == nullptr || !followed_) return nullptr;
  follower_.Start(mapped_text_, mapped_size_, 0);
  return &follower_;
}

bool InputText::ReadText(sys::File file, const std::string& name, bool followed, std::string& cause) {
  sys::Unmap(mapped_text_, mapped_size_);
  mapped_text_ = nullptr;
  followed_ = followed;
  limit_ = 0;
  std::size_t expected = 0;
  sys::FileInfo info;
  if (sys::DescribeFile(file, info) == 0) {
    if (info.kind == sys::FileKind::kFolder) {
      cause = sys::ErrorText(EISDIR);
      return false;
    }
    if (info.kind == sys::FileKind::kRegular && info.size > 0) {
      if (info.size >= kLimit) {
        cause = "text too large (2 GiB or more)";
        return false;
      }
      expected = static_cast<std::size_t>(info.size);
      if (expected >= kMapFrom) {
        mapped_text_ = sys::MapForReading(file, expected, name);
        if (mapped_text_ != nullptr) {
          if (!followed) BringInText(mapped_text_, expected);
          mapped_size_ = expected;
          release_.text = mapped_text_;
          // The page after the file's is zeros; a file with holes would
          // have them brought in if its parts looked for its NUL at once.
          limit_ = sys::HasHoles(file, expected) ? 0 : sys::MappedNulAt(expected);
          return true;
        }
      }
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
    std::size_t got = 0;
    if (const int error = sys::Read(file, block_ + size, capacity_ - size - 1, got)) {
      cause = sys::ErrorText(error);
      return false;
    }
    if (got == 0) break;
    // The text ends at its first NUL: nothing after it is read (/dev/zero).
    if (const void* nul = std::memchr(block_ + size, '\0', got)) {
      size = static_cast<std::size_t>(static_cast<const char*>(nul) - block_);
      break;
    }
    size += got;
    if (size >= kLimit) {
      cause = "text too large (2 GiB or more)";
      return false;
    }
  }
  block_[size] = '\0';
  limit_ = size;
  return true;
}
