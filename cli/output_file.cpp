#include "output_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of(
#ifdef _WIN32
      "\\/:"
#else
      "/"
#endif
  );
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int CurrentProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

// Opens a new file exclusively, with the mode an ordinary new file gets.
int CreateExclusive(const std::string& path) {
#ifdef _WIN32
  return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
}

bool RenameOver(const std::string& from, const std::string& to) {
#ifdef _WIN32
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  errno = EACCES;
  return false;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& target) {
  target_ = target;
  const std::string folder = FolderOf(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = folder + ".declex-" + std::to_string(CurrentProcessId()) + "-" + std::to_string(attempt) + ".tmp";
    const int fd = CreateExclusive(temporary_);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      temporary_.clear();
      return false;
    }
#ifndef _WIN32
    // Replacing a file keeps its permissions.
    struct stat existing;
    if (stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
      (void)fchmod(fd, existing.st_mode & 07777);
    }
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) close(fd);
#else
    stream_ = _fdopen(fd, "wb");
    if (stream_ == nullptr) _close(fd);
#endif
    if (stream_ == nullptr) {
      const int error = errno;
      Discard();
      errno = error;
      return false;
    }
    return true;
  }
  temporary_.clear();
  errno = EEXIST;
  return false;
}

bool OutputFile::Commit() {
  bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
  int error = errno;
#ifndef _WIN32
  if (ok && fsync(fileno(stream_)) != 0) {
    ok = false;
    error = errno;
  }
#endif
  if (std::fclose(stream_) != 0 && ok) {
    ok = false;
    error = errno;
  }
  stream_ = nullptr;
  if (ok && !RenameOver(temporary_, target_)) {
    ok = false;
    error = errno;
  }
  if (ok) {
    temporary_.clear();
    return true;
  }
  Discard();
  errno = error;
  return false;
}

void OutputFile::Discard() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temporary_.empty()) {
    std::remove(temporary_.c_str());
    temporary_.clear();
  }
}
