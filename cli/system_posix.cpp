// The command's system calls on POSIX systems (Linux has unnamed files).
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system.h"

namespace sys {
namespace {

constexpr int kMaxLinks = 40;

int Descriptor(File file) { return static_cast<int>(file); }

void Fill(const struct stat& status, FileInfo& info) {
  if (S_ISREG(status.st_mode)) {
    info.kind = FileKind::kRegular;
  } else if (S_ISDIR(status.st_mode)) {
    info.kind = FileKind::kFolder;
  } else if (S_ISFIFO(status.st_mode)) {
    info.kind = FileKind::kFifo;
  } else if (S_ISCHR(status.st_mode)) {
    info.kind = FileKind::kCharacterDevice;
  } else {
    info.kind = FileKind::kOther;
  }
  info.hasIdentity = true;
  info.volumeKnown = true;
  info.volume = static_cast<unsigned long long>(status.st_dev);
  info.index = static_cast<unsigned long long>(status.st_ino);
  info.size = status.st_size > 0 ? static_cast<unsigned long long>(status.st_size) : 0;
  info.modified = static_cast<long long>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  info.mode = static_cast<unsigned>(status.st_mode & 07777);
  info.owner = static_cast<long long>(status.st_uid);
  info.group = static_cast<long long>(status.st_gid);
}

// The file that a signal must remove, published only once its name is
// complete.
std::atomic<char*> g_published{nullptr};

extern "C" void RemovePublishedAndEnd(int signal) {
  if (char* published = g_published.load()) unlink(published);
  // Blocked while this runs, the signal then ends the process as usual.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// The text mapped for reading, and what to say when it shrinks under the
// reading: all that the SIGBUS handler reads.
std::atomic<const char*> g_mappedStart{nullptr};
std::atomic<std::size_t> g_mappedLength{0};
std::atomic<char*> g_changedMessage{nullptr};

std::size_t PageSize() {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

// The file's pages and one page of zeros after them: a file that grows
// under the reading may fill the rest of its last page, but never that one,
// so the text always ends at a NUL within the mapping.
std::size_t MappedLength(std::size_t size) {
  const std::size_t page = PageSize();
  return (size + page - 1) / page * page + page;
}

extern "C" void EndOnShrunkInput(int signal, siginfo_t* info, void* /*context*/) {
  const char* start = g_mappedStart.load();
  const auto* address = static_cast<const char*>(info->si_addr);
  if (start == nullptr || address < start || address >= start + g_mappedLength.load()) {
    // Not the mapped text: the signal does what it would have done.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  if (char* published = g_published.load()) unlink(published);
  if (const char* message = g_changedMessage.load()) {
    std::size_t length = std::strlen(message);
    while (length > 0) {
      const ssize_t wrote = write(2, message, length);
      if (wrote <= 0) break;
      message += wrote;
      length -= static_cast<std::size_t>(wrote);
    }
  }
  _exit(2);
}

// Whether a sticky folder that others may write holds something of
// `owner`'s that the protection refuses: neither the user's nor the folder
// owner's.
bool Foreign(const struct stat& folder, uid_t owner) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0 && owner != geteuid() &&
         owner != folder.st_uid;
}

// One folder up from `walked` ("", "/" or ending in "/"), which holds no
// link, so that its text alone says where that is.
void GoUp(std::string& walked) {
  if (walked == "/") return;
  const std::size_t length = walked.size();
  if (length == 0 || walked == "../" || (length >= 4 && walked.compare(length - 4, 4, "/../") == 0)) {
    walked += "../";
    return;
  }
  const std::size_t slash = walked.find_last_of('/', length - 2);
  walked.resize(slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace

File StandardInput() { return 0; }
File StandardOutput() { return 1; }

int DescribeName(const std::string& name, FileInfo& info) {
  info = FileInfo();
  struct stat status;
  if (stat(name.c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
  Fill(status, info);
  return 0;
}

int DescribeFile(File file, FileInfo& info) {
  info = FileInfo();
  struct stat status;
  if (fstat(Descriptor(file), &status) != 0) return errno;
  Fill(status, info);
  return 0;
}

int FollowLinks(const std::string& name, std::string& path, Protection& refused) {
  refused = Protection::kAllowed;
  // The name is walked one part at a time, a link's target taking its
  // place, so that every link on the way is seen with the folder that holds
  // it. What is walked holds no link, so ".." in it goes up by its text.
  std::string walked = !name.empty() && name[0] == '/' ? "/" : "";
  std::vector<std::string> ahead;  // the parts still to walk, the next last
  const auto push = [&ahead](const std::string& text) {
    std::size_t end = text.size();
    while (end > 0) {
      const std::size_t slash = text.find_last_of('/', end - 1);
      const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
      if (end > start) ahead.push_back(text.substr(start, end - start));
      if (slash == std::string::npos) break;
      end = slash;
    }
  };
  push(name);
  int links = 0;
  while (!ahead.empty()) {
    const std::string part = std::move(ahead.back());
    ahead.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      GoUp(walked);
      continue;
    }
    const std::string next = walked + part;
    struct stat status;
    if (lstat(next.c_str(), &status) != 0) {
      if (errno != ENOENT) return errno;
      // Missing: made there, or refused later for the folder that is missing.
      path = next;
      for (auto rest = ahead.rbegin(); rest != ahead.rend(); ++rest) path += "/" + *rest;
      return 0;
    }
    if (S_ISLNK(status.st_mode)) {
      if (++links > kMaxLinks) return ELOOP;
      struct stat folder;
      if (stat(walked.empty() ? "." : walked.c_str(), &folder) != 0) return errno;
      if (Foreign(folder, status.st_uid)) {
        refused = Protection::kForeignLink;
        path = next;
        return 0;
      }
      std::string target(256, '\0');
      for (;;) {
        const ssize_t length = readlink(next.c_str(), &target[0], target.size());
        if (length < 0) return errno;
        if (static_cast<std::size_t>(length) < target.size()) {
          target.resize(static_cast<std::size_t>(length));
          break;
        }
        target.resize(target.size() * 2);
      }
      if (!target.empty() && target[0] == '/') walked = "/";
      push(target);
      continue;
    }
    if (!ahead.empty() && !S_ISDIR(status.st_mode)) return ENOTDIR;
    walked = ahead.empty() ? next : next + "/";
  }
  path = walked.empty() ? "." : walked;
  struct stat last;
  struct stat folder;
  const std::string holder = FolderOf(path);
  if (lstat(path.c_str(), &last) == 0 && S_ISREG(last.st_mode) &&
      stat(holder.empty() ? "." : holder.c_str(), &folder) == 0 && Foreign(folder, last.st_uid)) {
    refused = Protection::kForeignFile;
  }
  return 0;
}

int CheckWritable(const std::string& path) {
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

int CheckFolder(const std::string& folder) {
  const std::string name = folder.empty() ? "." : folder;
  return faccessat(AT_FDCWD, name.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

int OpenForReading(const std::string& name, File& file) {
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  file = fd;
  return fd >= 0 ? 0 : errno;
}

int OpenForWriting(const std::string& name, File& file) {
  const int fd = open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  file = fd;
  return fd >= 0 ? 0 : errno;
}

int CreateExclusive(const std::string& path, File& file) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  file = fd;
  return fd >= 0 ? 0 : errno;
}

int CreateUnnamed(const std::string& folder, File& file) {
  file = kNoFile;
#if defined(O_TMPFILE)
  // It is named through /proc, which any user may do.
  if (access("/proc/self/fd", X_OK) != 0) return EOPNOTSUPP;
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  file = fd;
  return 0;
#else
  (void)folder;
  return EOPNOTSUPP;
#endif
}

int NameUnnamed(File file, const std::string& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(Descriptor(file));
  return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

void TakeOwnerAndMode(File file, const FileInfo& of) {
  const int fd = Descriptor(file);
  const bool ownerKept = fchown(fd, static_cast<uid_t>(of.owner), static_cast<gid_t>(of.group)) == 0;
  const bool groupKept = ownerKept || fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(of.group)) == 0;
  // A set-user-ID or set-group-ID bit goes only with the owner or group it was set for.
  unsigned mode = of.mode;
  if (!ownerKept) mode &= ~04000u;
  if (!groupKept) mode &= ~02000u;
  (void)fchmod(fd, static_cast<mode_t>(mode));
}

const char* MapForReading(File file, std::size_t size, const std::string& name) {
  if (size == 0 || g_mappedStart.load() != nullptr) return nullptr;
  const std::string text = "declex: " + name + " changed while it was read\n";
  char* message = static_cast<char*>(std::malloc(text.size() + 1));
  if (message == nullptr) return nullptr;
  std::memcpy(message, text.c_str(), text.size() + 1);
  // The file's mapping takes the place of the first pages of an anonymous
  // one, whose last page stays.
  const std::size_t length = MappedLength(size);
  void* block = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) {
    std::free(message);
    return nullptr;
  }
  if (mmap(block, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, Descriptor(file), 0) == MAP_FAILED) {
    munmap(block, length);
    std::free(message);
    return nullptr;
  }
  std::free(g_changedMessage.exchange(message));
  g_mappedLength.store(length);
  g_mappedStart.store(static_cast<const char*>(block));
  static bool handled = false;
  if (!handled) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = EndOnShrunkInput;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    handled = sigaction(SIGBUS, &action, nullptr) == 0;
    if (!handled) {
      Unmap(static_cast<const char*>(block), size);
      return nullptr;
    }
  }
  return static_cast<const char*>(block);
}

void BringInMapped(const char* mapped, std::size_t length) {
#if defined(MADV_POPULATE_READ)
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t from = start / PageSize() * PageSize();
  // Older kernels refuse it: the reading's own faults bring the pages in.
  (void)madvise(reinterpret_cast<void*>(from), start + length - from, MADV_POPULATE_READ);
#else
  (void)mapped;
  (void)length;
#endif
}

std::size_t MappedNulAt(std::size_t size) { return MappedLength(size) - PageSize(); }

bool HasHoles(File file, std::size_t size) {
#if defined(SEEK_HOLE)
  // The offset is the file's own, standard input's perhaps: it is put back.
  const int fd = Descriptor(file);
  const off_t was = lseek(fd, 0, SEEK_CUR);
  const off_t hole = lseek(fd, 0, SEEK_HOLE);
  if (was >= 0) (void)lseek(fd, was, SEEK_SET);
  return hole < 0 || static_cast<std::size_t>(hole) < size;
#else
  (void)file;
  (void)size;
  return true;
#endif
}

void Unmap(const char* text, std::size_t size) {
  if (text == nullptr) return;
  g_mappedStart.store(nullptr);
  munmap(const_cast<char*>(text), MappedLength(size));
}

void ReleaseMapped(const char* mapped, std::size_t length) {
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::size_t page = PageSize();
  const std::uintptr_t from = (start + page - 1) / page * page;
  const std::uintptr_t to = (start + length) / page * page;
  // The mapping is private and never written: its pages are the file's,
  // which a later read brings back.
  if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

int Read(File file, char* into, std::size_t room, std::size_t& got) {
  for (;;) {
    const ssize_t part = read(Descriptor(file), into, room);
    if (part >= 0) {
      got = static_cast<std::size_t>(part);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int WriteAll(File file, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t wrote = write(Descriptor(file), data, length);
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

int Rewind(File file) { return lseek(Descriptor(file), 0, SEEK_SET) == 0 ? 0 : errno; }

int Sync(File file) { return fsync(Descriptor(file)) == 0 ? 0 : errno; }

int Close(File file) { return close(Descriptor(file)) == 0 ? 0 : errno; }

int RenameOver(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int Remove(const std::string& path) { return unlink(path.c_str()) == 0 ? 0 : errno; }

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int ProcessId() { return static_cast<int>(getpid()); }

std::string ErrorText(int error) { return std::strerror(error); }

void RemovePublishedOnSignals() {
  static const int kSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGXFSZ,
                                 SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF};
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = RemovePublishedAndEnd;
  // One handler at a time: a second signal waits until the first has ended
  // the process.
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kSignals) {
    struct sigaction inherited;
    // A signal that the caller ignores (nohup, trap '') stays ignored.
    if (sigaction(signal, nullptr, &inherited) != 0 || inherited.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

void Publish(const std::string& path) {
  char* copy = static_cast<char*>(std::malloc(path.size() + 1));
  if (copy != nullptr) std::memcpy(copy, path.c_str(), path.size() + 1);
  std::free(g_published.exchange(copy));
}

void Withdraw() { std::free(g_published.exchange(nullptr)); }

Arguments::Arguments(int argc, char** argv) : values_(argv, argv + argc) {
  for (std::string& value : values_) pointers_.push_back(&value[0]);
  pointers_.push_back(nullptr);
}

void UseBinaryStandardStreams() {}

void WriteError(const std::string& text) { std::fputs(text.c_str(), stderr); }

unsigned ProcessorCount() {
#if defined(CPU_COUNT)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

namespace {

struct Started {
  pthread_t thread;
  void (*run)(void*);
  void* argument;
};

extern "C" void* RunStarted(void* started) {
  const Started& what = *static_cast<Started*>(started);
  what.run(what.argument);
  return nullptr;
}

}  // namespace

Thread StartThread(void (*run)(void* argument), void* argument) {
  auto* started = new (std::nothrow) Started{pthread_t(), run, argument};
  if (started == nullptr) return nullptr;
  // The signals that the command handles go to its main thread, whose handlers
  // end the process; a mapped text that shrinks is the thread's own SIGBUS.
  sigset_t blocked, was;
  sigfillset(&blocked);
  sigdelset(&blocked, SIGBUS);
  sigdelset(&blocked, SIGSEGV);
  pthread_sigmask(SIG_BLOCK, &blocked, &was);
  const int error = pthread_create(&started->thread, nullptr, RunStarted, started);
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
  if (error != 0) {
    delete started;
    return nullptr;
  }
  return started;
}

void JoinThread(Thread thread) {
  auto* started = static_cast<Started*>(thread);
  pthread_join(started->thread, nullptr);
  delete started;
}

}  // namespace sys
