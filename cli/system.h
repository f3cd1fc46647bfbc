// The command's few system calls, one unit per platform (system_posix.cpp,
// system_win32.cpp), so that what the command does with files is written
// once. Names are UTF-8. A call that can fail returns 0 or an errno value,
// which ErrorText turns into the system's message.
#ifndef DECLEX_SYSTEM_H_
#define DECLEX_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sys {

// A descriptor, or a Windows handle.
using File = std::intptr_t;
constexpr File kNoFile = -1;

File StandardInput();
File StandardOutput();

enum class FileKind { kMissing, kRegular, kFolder, kFifo, kCharacterDevice, kOther };

struct FileInfo {
  FileKind kind = FileKind::kMissing;
  // Which file it is, where the system tells it. Without its volume (standard
  // input under Wine), the index alone is compared.
  bool hasIdentity = false;
  bool volumeKnown = false;
  unsigned long long volume = 0;
  unsigned long long index = 0;
  unsigned long long size = 0;
  // When its content last changed, in the system's own units.
  long long modified = 0;
  // What a replacing file takes over, where the system has them.
  unsigned mode = 0;
  long long owner = -1;
  long long group = -1;
};

inline bool SameFile(const FileInfo& one, const FileInfo& other) {
  if (!one.hasIdentity || !other.hasIdentity || one.kind != other.kind || one.index != other.index) return false;
  return !one.volumeKnown || !other.volumeKnown || one.volume == other.volume;
}

// What `name` names, its symbolic links followed: kMissing when nothing.
int DescribeName(const std::string& name, FileInfo& info);
int DescribeFile(File file, FileInfo& info);
// What a kernel that protects sticky folders refuses, whatever this
// machine's own setting (fs.protected_symlinks, fs.protected_regular): in a
// sticky folder that others may write, a symbolic link that neither the user
// nor the folder's owner owns is not followed, and a regular file that
// neither owns is not replaced.
enum class Protection { kAllowed, kForeignLink, kForeignFile };
// The path of the file that `name` finally names, every symbolic link on
// the way followed, and no link left in it; a dangling link gives the
// missing target. `refused` says what the protection refuses: the first
// foreign link (`path` is then that link), else a foreign regular file at
// the end.
int FollowLinks(const std::string& name, std::string& path, Protection& refused);
// 0 when the process may write the existing file `path`.
int CheckWritable(const std::string& path);
// 0 when a new file may be made in `folder` ("" is the current one).
int CheckFolder(const std::string& folder);

int OpenForReading(const std::string& name, File& file);
// An existing file, written in place (a device, a FIFO).
int OpenForWriting(const std::string& name, File& file);
// A new file for reading and writing, with the mode that an ordinary new
// file gets.
int CreateExclusive(const std::string& path, File& file);
// A new file in `folder` that has no name until NameUnnamed gives it one, so
// that nothing is left of it when the process ends first. EOPNOTSUPP where
// the system or the file system has none.
int CreateUnnamed(const std::string& folder, File& file);
int NameUnnamed(File file, const std::string& path);  // EEXIST when taken
// Gives `file` the mode, owner and group of `of` where the process may
// (owner first: changing it may clear the set-ID bits, which are dropped
// anyway when the owner cannot be kept, as cp does).
void TakeOwnerAndMode(File file, const FileInfo& of);

// The first `size` bytes of the regular file `file`, mapped read-only and
// followed by at least one NUL, so that they need neither clearing nor a
// copy; null where the system does not map files this way (the caller then
// reads them). Each page is brought in as it is first read, or by
// BringInMapped. While the text is mapped, a file that shrinks under
// the reading ends the process: the published file is removed, the message
// "NAME changed while it was read" goes to standard error, and the status is
// 2, with nothing written. Unmap gives the memory back.
const char* MapForReading(File file, std::size_t size, const std::string& name);
// Brings the pages of mapped[0, length) in at once, not one fault each.
void BringInMapped(const char* mapped, std::size_t length);
void Unmap(const char* text, std::size_t size);
// Where the text of `size` bytes that MapForReading mapped has a NUL at the
// latest: its first zero page.
std::size_t MappedNulAt(std::size_t size);
// Whether `file`, of `size` bytes, has holes that reading would fill with pages.
bool HasHoles(File file, std::size_t size);
// Gives back the whole pages of mapped[0, length): they are read again from
// the file if they are read again.
void ReleaseMapped(const char* mapped, std::size_t length);

// One read of up to `room` bytes; `got` is 0 at the end.
int Read(File file, char* into, std::size_t room, std::size_t& got);
// Reads until `length` bytes or the end: the read loop of every reader.
inline int ReadFull(File file, char* into, std::size_t length, std::size_t& got) {
  got = 0;
  while (got < length) {
    std::size_t part = 0;
    if (const int error = Read(file, into + got, length - got, part)) return error;
    if (part == 0) break;
    got += part;
  }
  return 0;
}
int WriteAll(File file, const char* data, std::size_t length);
int Rewind(File file);  // back to the first byte
int Sync(File file);
int Close(File file);
int RenameOver(const std::string& from, const std::string& to);
int Remove(const std::string& path);

// The folder part of `path`, with its separator ("" for none).
std::string FolderOf(const std::string& path);
int ProcessId();
std::string ErrorText(int error);

// The signals that end the process by default and can be caught remove the
// published file first, then end it as they would have; a signal that the
// caller ignores stays ignored.
void RemovePublishedOnSignals();
void Publish(const std::string& path);
void Withdraw();

// The command's arguments in UTF-8 (Windows gives them as wide characters).
class Arguments {
 public:
  Arguments(int argc, char** argv);
  int count() const { return static_cast<int>(pointers_.size()) - 1; }
  char** values() { return pointers_.data(); }

 private:
  std::vector<std::string> values_;
  std::vector<char*> pointers_;
};

// The processors that the process may run on; at least 1.
unsigned ProcessorCount();
// A thread that runs run(argument); null when none could be had.
using Thread = void*;
Thread StartThread(void (*run)(void* argument), void* argument);
void JoinThread(Thread thread);

// Standard input and output as raw bytes, CR LF untouched.
void UseBinaryStandardStreams();
// A message on standard error, readable in a console too.
void WriteError(const std::string& text);

}  // namespace sys

#endif  // DECLEX_SYSTEM_H_
