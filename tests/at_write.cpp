// Preloaded into the command by cli_test.sh, so that a signal arrives exactly
// while the listing is written, whatever the machine's speed:
//   DECLEX_SIGNAL_AT_WRITE=N   at the first write to a file other than
//                              standard output and error, the process sends
//                              itself signal N;
//   DECLEX_WRITTEN_TO=FILE     FILE gets the name of that file as the system
//                              shows it ("... (deleted)" for an unnamed one);
//   DECLEX_NO_UNNAMED=1        opening an unnamed file fails as on a file
//                              system that has none;
//   DECLEX_SHRINK_AT_MAP=1     right after a file is mapped, it is cut to
//                              nothing, as another process might cut it;
//   DECLEX_RESIZE_AT_RELEASE=N when the command first gives back pages of a
//                              mapped file (halfway through its scan), the
//                              file is cut to N bytes, or grown to N with
//                              more functions.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void NoteAndSignal(int fd) {
  static bool done = false;
  if (done || fd <= 2) return;
  done = true;
  if (const char* note = std::getenv("DECLEX_WRITTEN_TO")) {
    char target[4096];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(self.c_str(), target, sizeof target - 1);
    if (FILE* out = std::fopen(note, "w")) {
      std::fprintf(out, "%.*s\n", length > 0 ? static_cast<int>(length) : 0, target);
      std::fclose(out);
    }
  }
  if (const char* number = std::getenv("DECLEX_SIGNAL_AT_WRITE")) kill(getpid(), std::atoi(number));
}

bool RefusedUnnamed(int flags) {
#ifdef O_TMPFILE
  if ((flags & O_TMPFILE) == O_TMPFILE && std::getenv("DECLEX_NO_UNNAMED") != nullptr) {
    errno = EOPNOTSUPP;
    return true;
  }
#else
  (void)flags;
#endif
  return false;
}

using OpenFunction = int (*)(const char*, int, ...);

int OpenWith(OpenFunction next, const char* path, int flags, va_list rest) {
  #ifdef O_TMPFILE
  const bool hasMode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
#else
  const bool hasMode = (flags & O_CREAT) != 0;
#endif
  const mode_t mode = hasMode ? va_arg(rest, mode_t) : 0;
  if (RefusedUnnamed(flags)) return -1;
  return next(path, flags, mode);
}

// The last file mapped in place (the command's input), for madvise.
std::string g_mappedPath;
char* g_mappedAt = nullptr;
size_t g_mappedLength = 0;

void Resize(const std::string& path, off_t size) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return;
  if (size <= status.st_size) {
    if (truncate(path.c_str(), size) != 0) std::perror("truncate");
    return;
  }
  FILE* out = std::fopen(path.c_str(), "ab");
  if (out == nullptr) return;
  for (long i = 0; std::ftell(out) < size; ++i) std::fprintf(out, "int grown_%ld(void) { return 0; }\n", i);
  std::fclose(out);
}

}  // namespace

extern "C" int madvise(void* address, size_t length, int advice) {
  static auto next = Next<int (*)(void*, size_t, int)>("madvise");
  static bool done = false;
  const char* size = std::getenv("DECLEX_RESIZE_AT_RELEASE");
  char* at = static_cast<char*>(address);
  if (size != nullptr && !done && advice == MADV_DONTNEED && !g_mappedPath.empty() && at >= g_mappedAt &&
      at < g_mappedAt + g_mappedLength) {
    done = true;
    const int result = next(address, length, advice);
    Resize(g_mappedPath, static_cast<off_t>(std::atoll(size)));
    return result;
  }
  return next(address, length, advice);
}

extern "C" void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  static auto next = Next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
  void* mapped = next(address, length, protection, flags, fd, offset);
  if (mapped != MAP_FAILED && fd >= 0 && (flags & MAP_FIXED) != 0) {
    char target[4096];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t got = readlink(self.c_str(), target, sizeof target - 1);
    if (got > 0) {
      g_mappedPath.assign(target, static_cast<size_t>(got));
      g_mappedAt = static_cast<char*>(mapped);
      g_mappedLength = length;
    }
  }
  if (mapped != MAP_FAILED && fd >= 0 && std::getenv("DECLEX_SHRINK_AT_MAP") != nullptr) {
    char target[4096];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t got = readlink(self.c_str(), target, sizeof target - 1);
    if (got > 0) {
      target[got] = '\0';
      if (truncate(target, 0) != 0) std::perror("truncate");
    }
  }
  return mapped;
}

extern "C" ssize_t write(int fd, const void* data, size_t length) {
  static auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  NoteAndSignal(fd);
  return next(fd, data, length);
}

extern "C" int open(const char* path, int flags, ...) {
  static auto next = Next<OpenFunction>("open");
  va_list rest;
  va_start(rest, flags);
  const int fd = OpenWith(next, path, flags, rest);
  va_end(rest);
  return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
  static auto next = Next<OpenFunction>("open64");
  va_list rest;
  va_start(rest, flags);
  const int fd = OpenWith(next, path, flags, rest);
  va_end(rest);
  return fd;
}
