#include "output_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Once released, the output goes out in blocks of this size.
constexpr std::size_t kWriteBlock = 1 << 20;
constexpr int kMaxLinks = 40;

// The temporary file that a signal must remove, published only once its name
// is complete.
char* volatile g_pTemporary = nullptr;

void PublishTemporary(const std::string& path) {
  char* copy = static_cast<char*>(std::malloc(path.size() + 1));
  if (copy != nullptr) std::memcpy(copy, path.c_str(), path.size() + 1);
  g_pTemporary = copy;
}

void WithdrawTemporary() {
  char* published = g_pTemporary;
  g_pTemporary = nullptr;
  std::free(published);
}

extern "C" void RemoveTemporaryAndEnd(int signal) {
  if (char* published = g_pTemporary) {
#ifdef _WIN32
    _unlink(published);
#else
    unlink(published);
#endif
  }
  // Blocked while this runs, the signal then ends the process as usual.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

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

int OpenExisting(const std::string& path, bool forWriting) {
#ifdef _WIN32
  return _open(path.c_str(), (forWriting ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
#else
  return open(path.c_str(), (forWriting ? O_WRONLY | O_NOCTTY : O_RDONLY) | O_CLOEXEC);
#endif
}

int CloseFile(int fd) {
#ifdef _WIN32
  return _close(fd);
#else
  return close(fd);
#endif
}

long ReadSome(int fd, char* into, std::size_t room) {
#ifdef _WIN32
  return _read(fd, into, static_cast<unsigned>(room));
#else
  return static_cast<long>(read(fd, into, room));
#endif
}

// Writes all of `data`; 0, or the error.
int WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
#ifdef _WIN32
    const unsigned chunk = length > 0x40000000u ? 0x40000000u : static_cast<unsigned>(length);
    const long wrote = _write(fd, data, chunk);
#else
    const long wrote = static_cast<long>(write(fd, data, length));
#endif
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (wrote == 0) return EIO;
    data += wrote;
    length -= static_cast<std::size_t>(wrote);
  }
  return 0;
}

// Reads up to `length` bytes, fewer only at the end of the file; -1 on error.
long ReadFull(int fd, char* into, std::size_t length) {
  std::size_t got = 0;
  while (got < length) {
    const long part = ReadSome(fd, into + got, length - got);
    if (part < 0 && errno == EINTR) continue;
    if (part < 0) return -1;
    if (part == 0) break;
    got += static_cast<std::size_t>(part);
  }
  return static_cast<long>(got);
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

// FNV-1a, 64 bits.
unsigned long long HashOf(const char* bytes, std::size_t size) {
  unsigned long long hash = 14695981039346656037ull;
  for (std::size_t i = 0; i < size; ++i) {
    hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
  }
  return hash;
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& name, std::string& cause) {
  if (name.empty()) {
    cause = "the output file name is empty";
    return false;
  }
  path_ = name;
#ifdef _WIN32
  // NUL, CON and named pipes are written in place, as devices are.
  const HANDLE existing = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    const DWORD type = GetFileType(existing);
    CloseHandle(existing);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
      kind_ = Kind::kInPlace;
      return true;
    }
  }
  struct _stat64 info;
  if (_stat64(name.c_str(), &info) == 0) {
    if ((info.st_mode & _S_IFMT) == _S_IFDIR) {
      cause = std::strerror(EISDIR);
      return false;
    }
    if ((info.st_mode & _S_IFMT) != _S_IFREG) {
      kind_ = Kind::kInPlace;
      return true;
    }
    if (_access(name.c_str(), 2) != 0) {
      cause = std::strerror(EACCES);
      return false;
    }
    kind_ = Kind::kReplace;
    return true;
  }
  if (errno != ENOENT) {
    cause = std::strerror(errno);
    return false;
  }
#else
  struct stat info;
  if (stat(name.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      cause = std::strerror(EISDIR);
      return false;
    }
    // Written through the name as it is: /dev/stdout may name a pipe.
    if (!S_ISREG(info.st_mode)) {
      kind_ = Kind::kInPlace;
      return true;
    }
  } else if (errno != ENOENT) {
    cause = std::strerror(errno);
    return false;
  }
  // A symbolic link is followed, so that its target is what gets replaced,
  // or created when the link dangles.
  for (int links = 0;; ++links) {
    if (lstat(path_.c_str(), &info) != 0) {
      if (errno != ENOENT) {
        cause = std::strerror(errno);
        return false;
      }
      break;
    }
    if (!S_ISLNK(info.st_mode)) {
      if (!S_ISREG(info.st_mode)) {  // changed under us
        cause = std::strerror(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
        return false;
      }
      if (faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) != 0) {
        cause = std::strerror(errno);
        return false;
      }
      kind_ = Kind::kReplace;
      mode_ = static_cast<unsigned>(info.st_mode & 07777);
      owner_ = static_cast<long long>(info.st_uid);
      group_ = static_cast<long long>(info.st_gid);
      return true;
    }
    if (links == kMaxLinks) {
      cause = std::strerror(ELOOP);
      return false;
    }
    std::string target(256, '\0');
    for (;;) {
      const ssize_t length = readlink(path_.c_str(), &target[0], target.size());
      if (length < 0) {
        cause = std::strerror(errno);
        return false;
      }
      if (static_cast<std::size_t>(length) < target.size()) {
        target.resize(static_cast<std::size_t>(length));
        break;
      }
      target.resize(target.size() * 2);
    }
    path_ = target[0] == '/' ? target : FolderOf(path_) + target;
  }
#endif
  // A new file: the temporary file is made now, so that a folder where none
  // can be made fails before any input is read.
  kind_ = Kind::kCreate;
  if (!CreateTemporary()) {
    cause = std::strerror(errno);
    return false;
  }
  return true;
}

// False when `fd` is no regular file, or one whose identity is not told;
// `isFile` tells these apart.
bool OutputFile::IdentityOf(int fd, Identity& identity, bool& isFile) {
#ifdef _WIN32
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  isFile = handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
  BY_HANDLE_FILE_INFORMATION info;
  if (!isFile || !GetFileInformationByHandle(handle, &info)) return false;
  identity = {info.dwVolumeSerialNumber,
              (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
#else
  struct stat info;
  isFile = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (!isFile) return false;
  identity = {static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
#endif
  return true;
}

void OutputFile::AddInput(int fd, const char* bytes, std::size_t size) {
  Identity identity{};
  bool isFile = false;
  if (IdentityOf(fd, identity, isFile)) {
    inputs_.push_back(identity);
  } else if (isFile) {
    unknownInputs_.push_back({size, HashOf(bytes, size)});
  }
}

bool OutputFile::Release(std::string& cause) {
  released_ = true;
  if (kind_ != Kind::kReplace || (inputs_.empty() && unknownInputs_.empty())) return true;
  const int fd = OpenExisting(path_, false);
  if (fd < 0) return true;  // gone: nothing to harm
  Identity out{};
  bool isFile = false;
  bool same = false;
  if (IdentityOf(fd, out, isFile)) {
    for (const Identity& input : inputs_) same = same || (input.device == out.device && input.file == out.file);
  }
  if (!same && !unknownInputs_.empty()) {
    std::string bytes;
    char block[65536];
    long got = 0;
    while ((got = ReadFull(fd, block, sizeof block)) > 0) bytes.append(block, static_cast<std::size_t>(got));
    const Content content{bytes.size(), HashOf(bytes.data(), bytes.size())};
    for (const Content& input : unknownInputs_) same = same || (input.size == content.size && input.hash == content.hash);
  }
  CloseFile(fd);
  if (same) {
    cause = "the output file is also an input; nothing is written";
    return false;
  }
  return true;
}

bool OutputFile::Append(const char* text, std::size_t length) {
  if (error_ != 0) return false;
  if (buffer_.capacity() < kWriteBlock) buffer_.reserve(kWriteBlock);  // no copies as it fills
  // A temporary file may take the output early: it replaces nothing yet.
  const bool mayWrite = released_ || kind_ == Kind::kCreate || kind_ == Kind::kReplace;
  if (buffer_.size() + length > kWriteBlock && mayWrite) Flush(nullptr);
  buffer_.append(text, length);
  return error_ == 0;
}

bool OutputFile::Flush(std::string* cause) {
  if (error_ == 0 && !buffer_.empty()) {
    int fd = kind_ == Kind::kStandardOutput ? 1 : fd_;
    if (fd < 0 && kind_ == Kind::kInPlace) {
      fd_ = fd = OpenExisting(path_, true);
      if (fd < 0) error_ = errno;
    } else if (fd < 0 && CreateTemporary()) {
      fd = fd_;
    } else if (fd < 0) {
      error_ = errno;
    }
    if (fd >= 0) error_ = WriteAll(fd, buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  if (error_ != 0 && cause != nullptr) *cause = std::strerror(error_);
  return error_ == 0;
}

bool OutputFile::CreateTemporary() {
  const std::string folder = FolderOf(path_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = folder + ".declex-" + std::to_string(CurrentProcessId()) + "-" + std::to_string(attempt) + ".tmp";
    PublishTemporary(temporary_);
    fd_ = CreateExclusive(temporary_);
#ifndef _WIN32
    // The file that it replaces lends it its owner and mode before it holds
    // anything. The owner first: changing it may clear the set-ID bits,
    // which are dropped anyway when the owner cannot be kept, as cp does.
    if (fd_ >= 0 && kind_ == Kind::kReplace) {
      const bool ownerKept = fchown(fd_, static_cast<uid_t>(owner_), static_cast<gid_t>(group_)) == 0;
      if (!ownerKept) (void)fchown(fd_, static_cast<uid_t>(-1), static_cast<gid_t>(group_));
      (void)fchmod(fd_, static_cast<mode_t>(ownerKept ? mode_ : mode_ & ~06000u));
    }
#endif
    if (fd_ >= 0) return true;
    const int error = errno;
    WithdrawTemporary();
    temporary_.clear();
    errno = error;
    if (error != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

// Whether OUT already holds exactly what was written: the buffer, or the
// temporary file when the output went there early.
bool OutputFile::SameAsExisting(bool& same) {
  same = false;
  const int existing = OpenExisting(path_, false);
  if (existing < 0) return true;
  const int written = fd_ >= 0 ? OpenExisting(temporary_, false) : -1;
  bool ok = fd_ < 0 || written >= 0;
  constexpr std::size_t kCompareBlock = 64 * 1024;
  static char old[kCompareBlock];
  static char fresh[kCompareBlock];
  std::size_t offset = 0;
  while (ok) {
    const long got = ReadFull(existing, old, kCompareBlock);
    long wanted = 0;
    const char* expected = nullptr;
    if (written >= 0) {
      wanted = ReadFull(written, fresh, kCompareBlock);
      expected = fresh;
    } else {
      wanted = static_cast<long>(std::min(kCompareBlock, buffer_.size() - offset));
      expected = buffer_.data() + offset;
    }
    if (got < 0 || wanted < 0) {
      ok = false;
      break;
    }
    if (got != wanted || std::memcmp(old, expected, static_cast<std::size_t>(got)) != 0) break;
    if (got == 0) {
      same = true;
      break;
    }
    offset += static_cast<std::size_t>(got);
  }
  const int error = errno;
  CloseFile(existing);
  if (written >= 0) CloseFile(written);
  errno = error;
  return ok;
}

bool OutputFile::FinishTemporary() {
  bool ok = true;
#ifndef _WIN32
  if (fsync(fd_) != 0) ok = false;
#endif
  int error = errno;
  if (CloseFile(fd_) != 0 && ok) {
    ok = false;
    error = errno;
  }
  fd_ = -1;
  if (ok && !RenameOver(temporary_, path_)) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    error_ = error;
    return false;
  }
  WithdrawTemporary();
  temporary_.clear();
  return true;
}

bool OutputFile::Commit(std::string& cause) {
  if (kind_ == Kind::kReplace) {
    // An unchanged OUT keeps its time and inode: nothing is written to it.
    if (error_ == 0 && fd_ >= 0) Flush(&cause);
    bool same = false;
    if (error_ == 0 && !SameAsExisting(same)) error_ = errno;
    if (error_ == 0 && same) {
      Discard();
      return true;
    }
  }
  if (!Flush(&cause)) return false;
  switch (kind_) {
    case Kind::kStandardOutput:
      return true;
    case Kind::kInPlace:
      if (fd_ >= 0) {
        const int fd = fd_;
        fd_ = -1;
        if (CloseFile(fd) != 0) {
          cause = std::strerror(errno);
          return false;
        }
      }
      return true;
    case Kind::kCreate:
    case Kind::kReplace:
      if (fd_ < 0 && !CreateTemporary()) {  // an empty output
        cause = std::strerror(errno);
        return false;
      }
      if (!FinishTemporary()) {
        cause = std::strerror(error_);
        return false;
      }
      return true;
  }
  return true;
}

void OutputFile::Discard() {
  if (fd_ >= 0) {
    CloseFile(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    std::remove(temporary_.c_str());
    WithdrawTemporary();
    temporary_.clear();
  }
}

void OutputFile::RemoveTemporaryOnSignals() {
#ifdef _WIN32
  for (int signal : {SIGINT, SIGTERM}) std::signal(signal, RemoveTemporaryAndEnd);
#else
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action;
    // A signal that the caller ignores (nohup) stays ignored.
    if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemoveTemporaryAndEnd;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
#endif
}
