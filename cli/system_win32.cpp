// The command's system calls on Windows: the wide-character API, so that any
// file name works, with names converted from and to UTF-8 here alone.
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include "system.h"

namespace sys {
namespace {

// One ReadFile or WriteFile takes at most this much.
constexpr DWORD kMaxTransfer = 1u << 30;
// While such a handle is open, others may still read, write, rename or delete the file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE HandleOf(File file) { return reinterpret_cast<HANDLE>(file); }
File FileOf(HANDLE handle) { return reinterpret_cast<File>(handle); }

// The first call only measures and the second fills. Empty text returns early because the API
// rejects a length of zero, and as the length is passed in, no terminator is counted.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
  return wide;
}

// A name for the wide API: one that MAX_PATH would cut short (the
// temporary file's name beside a long OUT's) takes the \\?\ form, which has
// no such limit.
std::wstring Name(const std::string& text) {
  std::wstring wide = Wide(text);
  // 259 characters and their terminator just fill MAX_PATH, so only longer names go on; one that
  // already has the prefix is left as it is.
  if (wide.size() < MAX_PATH || wide.compare(0, 4, L"\\\\?\\") == 0) return wide;
  // The prefix turns off the system's own parsing, so relative parts, ".." and forward slashes
  // must be resolved first. With no buffer the call returns the room needed, terminator included.
  const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return wide;
  std::wstring full(length, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), length, &full[0], nullptr);
  // On success the count leaves out the terminator and so is below `length`; otherwise the plain
  // name is used.
  if (written == 0 || written >= length) return wide;
  full.resize(written);
  // A share needs its own form: \\server\share\f becomes \\?\UNC\server\share\f.
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// `length` counts UTF-16 units without a terminator; zero or less gives an empty string.
std::string Utf8(const wchar_t* wide, int length) {
  if (length <= 0) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, length, &text[0], size, nullptr, nullptr);
  return text;
}

// The errno value whose message says what the system's error means.
int ErrorOf(DWORD error) {
  // Several system errors share one errno value. The ENOENT group matters beyond its message:
  // OpenToDescribe and DescribeName branch on it to tell a missing file from a failure.
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EIO;
  }
}

// Call this before any other system call, such as CloseHandle, can replace the thread's last
// error.
int LastError() { return ErrorOf(GetLastError()); }

// Each path returns 0: what can't be learned keeps the value FileInfo() gave it, and `hasIdentity`
// tells whether `index` was filled in.
int Describe(HANDLE handle, FileInfo& info) {
  info = FileInfo();
  const DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_CHAR) {
    info.kind = FileKind::kCharacterDevice;
    return 0;
  }
  if (type == FILE_TYPE_PIPE) info.kind = FileKind::kFifo;
  // FILE_TYPE_UNKNOWN ends here, and it is also what GetFileType returns for a handle it can't
  // query.
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) {
    info.kind = FileKind::kOther;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION whole;
  if (GetFileInformationByHandle(handle, &whole)) {
    if (type == FILE_TYPE_DISK) {
      info.kind = (whole.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kFolder : FileKind::kRegular;
    }
    info.hasIdentity = true;
    info.volumeKnown = true;
    info.volume = whole.dwVolumeSerialNumber;
    // The halves join as high * 2^32 + low: high 1 and low 2 give 0x100000002.
    info.index = (static_cast<unsigned long long>(whole.nFileIndexHigh) << 32) | whole.nFileIndexLow;
    info.size = (static_cast<unsigned long long>(whole.nFileSizeHigh) << 32) | whole.nFileSizeLow;
    // A FILETIME counts 100-nanosecond steps. The fallback below builds the number the same way,
    // so times from either path compare.
    info.modified = static_cast<long long>((static_cast<unsigned long long>(whole.ftLastWriteTime.dwHighDateTime) << 32) |
                                           whole.ftLastWriteTime.dwLowDateTime);
    return 0;
  }
  // Wine tells the volume of no standard handle, nor anything of a FIFO,
  // but their file's index.
  FILE_ID_INFO id;
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    if (type == FILE_TYPE_DISK) info.kind = FileKind::kRegular;
    unsigned long long index = 0;
    // The identifier has 16 bytes, and the first eight are kept to fit `index`.
    std::memcpy(&index, id.FileId.Identifier, sizeof index);
    info.hasIdentity = true;
    // `volume` was not filled in here, so it must not be compared.
    info.volumeKnown = false;
    info.index = index;
    LARGE_INTEGER size;
    if (GetFileSizeEx(handle, &size)) info.size = static_cast<unsigned long long>(size.QuadPart);
    FILETIME written;
    if (GetFileTime(handle, nullptr, nullptr, &written)) {
      info.modified = static_cast<long long>((static_cast<unsigned long long>(written.dwHighDateTime) << 32) |
                                             written.dwLowDateTime);
    }
    return 0;
  }
  if (type == FILE_TYPE_DISK) info.kind = FileKind::kRegular;
  return 0;
}

// Opens what `name` names to learn what it is, without reading it; the
// console (CON) opens only for reading or writing.
HANDLE OpenToDescribe(const std::wstring& name) {
  // Asking for no access reads attributes without needing the right to read the contents. Backup
  // semantics are what let CreateFileW open a folder.
  HANDLE handle = CreateFileW(name.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A missing file would fail again, so only other errors lead to the second try. Either way the
  // last error is left for the caller, who also closes the handle.
  if (handle == INVALID_HANDLE_VALUE && ErrorOf(GetLastError()) != ENOENT) {
    handle = CreateFileW(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  }
  return handle;
}

// The file to delete if a signal ends the process: a malloc'ed copy owned by this pointer, or
// null. It is atomic because Windows runs the Ctrl+C handler on a thread of its own.
std::atomic<wchar_t*> g_published{nullptr};

// Deletes first, then restores the default action and raises the signal again, so that the process
// still ends by that signal. The name was converted beforehand by Publish, so nothing is allocated
// here.
extern "C" void RemovePublishedAndEnd(int signal) {
  if (wchar_t* published = g_published.load()) DeleteFileW(published);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

File StandardInput() { return FileOf(GetStdHandle(STD_INPUT_HANDLE)); }
File StandardOutput() { return FileOf(GetStdHandle(STD_OUTPUT_HANDLE)); }

int DescribeName(const std::string& name, FileInfo& info) {
  info = FileInfo();
  const HANDLE handle = OpenToDescribe(Name(name));
  if (handle == INVALID_HANDLE_VALUE) {
    const int error = LastError();
    // A missing file is no error: the caller gets 0 and an untouched FileInfo().
    return error == ENOENT ? 0 : error;
  }
  const int error = Describe(handle, info);
  CloseHandle(handle);
  return error;
}

int DescribeFile(File file, FileInfo& info) { return Describe(HandleOf(file), info); }

// Windows has no sticky folders: nothing there is refused.
int FollowLinks(const std::string& name, std::string& path, Protection& refused) {
  refused = Protection::kAllowed;
  path = name;
  const HANDLE handle = OpenToDescribe(Name(name));
  if (handle == INVALID_HANDLE_VALUE) return 0;  // a new file, made at the name
  // The final path of what was opened: the target of any link on the way.
  std::wstring final(MAX_PATH, L'\0');
  // On success this returns the length without its terminator; when the buffer is too small, the
  // size needed. A result of 301 for the 260 characters here leads to a second call with 302.
  DWORD length = GetFinalPathNameByHandleW(handle, &final[0], static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
  if (length >= final.size()) {
    final.resize(length + 1);
    length = GetFinalPathNameByHandleW(handle, &final[0], static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
  }
  CloseHandle(handle);
  if (length > 0 && length < final.size()) path = Utf8(final.data(), static_cast<int>(length));
  return 0;
}

// Looks at the read-only attribute alone, not at access lists, so opening may still fail after a
// 0.
int CheckWritable(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Name(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? EACCES : 0;
}

int CheckFolder(const std::string& folder) {
  // FolderOf gives an empty string for a bare file name, which means the current folder.
  if (folder.empty()) return 0;
  const DWORD attributes = GetFileAttributesW(Name(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ENOTDIR;
}

// A folder opens too, because of the backup semantics. On failure `file` holds the invalid handle,
// not kNoFile by assignment.
int OpenForReading(const std::string& name, File& file) {
  const HANDLE handle = CreateFileW(Name(name).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  file = FileOf(handle);
  return handle != INVALID_HANDLE_VALUE ? 0 : LastError();
}

// Neither creates nor truncates: the old contents stay until overwritten. Deletion isn't shared,
// so the file can't be deleted or renamed while this handle is open.
int OpenForWriting(const std::string& name, File& file) {
  const HANDLE handle =
      CreateFileW(Name(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  file = FileOf(handle);
  return handle != INVALID_HANDLE_VALUE ? 0 : LastError();
}

// CREATE_NEW fails with EEXIST if the name is taken, so an existing file is never opened or
// overwritten.
int CreateExclusive(const std::string& path, File& file) {
  // Shared for deletion, so that a signal's handler can remove it.
  const HANDLE handle =
      CreateFileW(Name(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  file = FileOf(handle);
  return handle != INVALID_HANDLE_VALUE ? 0 : LastError();
}

int CreateUnnamed(const std::string&, File& file) {
  file = kNoFile;
  return EOPNOTSUPP;
}

int NameUnnamed(File, const std::string&) { return EOPNOTSUPP; }

void TakeOwnerAndMode(File, const FileInfo&) {}

// Windows refuses to shorten a file while it is mapped, but the command
// reads there as it reads a pipe: one read loop.
const char* MapForReading(File /*file*/, std::size_t /*size*/, const std::string& /*name*/) { return nullptr; }
// MapForReading never hands out a mapping, so there is nothing to bring in, unmap or release.
void BringInMapped(const char* /*mapped*/, std::size_t /*length*/) {}

std::size_t MappedNulAt(std::size_t size) { return size; }

bool HasHoles(File /*file*/, std::size_t /*size*/) { return true; }

void Unmap(const char* /*text*/, std::size_t /*size*/) {}
void ReleaseMapped(const char* /*mapped*/, std::size_t /*length*/) {}

// One call may return fewer bytes than `room`. Success with `got` at 0 means the end, when `room`
// wasn't 0.
int Read(File file, char* into, std::size_t room, std::size_t& got) {
  DWORD part = 0;
  got = 0;
  // The size is capped before the cast: 4 GiB cut to a DWORD would be 0, and the read would look
  // like the end of the file.
  if (!ReadFile(HandleOf(file), into, room > kMaxTransfer ? kMaxTransfer : static_cast<DWORD>(room), &part, nullptr)) {
    // A pipe whose writer has gone has simply ended.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : LastError();
  }
  got = part;
  return 0;
}

// Repeats until all is written: 2.5 GiB takes at least three calls. After an error, part of the
// data may already be in the file.
int WriteAll(File file, const char* data, std::size_t length) {
  while (length > 0) {
    DWORD wrote = 0;
    if (!WriteFile(HandleOf(file), data, length > kMaxTransfer ? kMaxTransfer : static_cast<DWORD>(length), &wrote, nullptr)) {
      return LastError();
    }
    // Without this, a write that succeeds with no progress would loop forever.
    if (wrote == 0) return EIO;
    data += wrote;
    length -= wrote;
  }
  return 0;
}

int Rewind(File file) {
  LARGE_INTEGER start;
  start.QuadPart = 0;
  return SetFilePointerEx(HandleOf(file), start, nullptr, FILE_BEGIN) ? 0 : LastError();
}

// The rename writes through instead.
int Sync(File) { return 0; }

int Close(File file) { return CloseHandle(HandleOf(file)) ? 0 : LastError(); }

// Copying isn't allowed by the flags, so both names must be on the same volume.
int RenameOver(const std::string& from, const std::string& to) {
  return MoveFileExW(Name(from).c_str(), Name(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0
                                                                                                            : LastError();
}

int Remove(const std::string& path) { return DeleteFileW(Name(path).c_str()) ? 0 : LastError(); }

// The separator stays: "a\b.h" gives "a\" and "C:\x" gives "C:\", where a bare "C:" would mean the
// drive's current folder.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }

std::string ErrorText(int error) { return std::strerror(error); }

void RemovePublishedOnSignals() {
  for (int signal : {SIGINT, SIGBREAK, SIGTERM}) std::signal(signal, RemovePublishedAndEnd);
}

void Publish(const std::string& path) {
  const std::wstring wide = Name(path);
  auto* copy = static_cast<wchar_t*>(std::malloc((wide.size() + 1) * sizeof(wchar_t)));
  if (copy != nullptr) std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  // The swap comes before the free, so the pointer never holds freed memory. If malloc failed,
  // null is published and a signal deletes nothing.
  std::free(g_published.exchange(copy));
}

void Withdraw() { std::free(g_published.exchange(nullptr)); }

// `argv` comes in the ANSI code page, which can't hold every name, so the wide command line is
// split again; `argv` is only the fallback.
Arguments::Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr) {
    for (int i = 0; i < count; ++i) values_.push_back(Utf8(wide[i], static_cast<int>(wcslen(wide[i]))));
    LocalFree(wide);
  } else {
    values_.assign(argv, argv + argc);
  }
  // Pointers are taken once all values are in, since a growing vector moves its strings. The
  // closing null matches argv[argc].
  for (std::string& value : values_) pointers_.push_back(&value[0]);
  pointers_.push_back(nullptr);
}

void UseBinaryStandardStreams() {
  // Text mode would turn each LF written into CR LF, and drop the CR of a CR LF read.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

void WriteError(const std::string& text) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  // This succeeds only for a console, which gets wide text; a redirected stream gets the UTF-8
  // bytes.
  if (GetConsoleMode(error, &mode)) {
    const std::wstring wide = Wide(text);
    DWORD wrote = 0;
    WriteConsoleW(error, wide.data(), static_cast<DWORD>(wide.size()), &wrote, nullptr);
    return;
  }
  std::fputs(text.c_str(), stderr);
}

unsigned ProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned count = 0;
    // Each round clears the lowest set bit: 1011 becomes 1010, 1000, then 0, so three processors
    // this process may run on.
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  return 1;
}

namespace {

// Serves both as the new thread's argument and as the Thread the caller holds; JoinThread frees
// it.
struct Started {
  HANDLE thread;
  void (*run)(void*);
  void* argument;
};

DWORD WINAPI RunStarted(void* started) {
  const Started& what = *static_cast<Started*>(started);
  what.run(what.argument);
  return 0;
}

}  // namespace

Thread StartThread(void (*run)(void* argument), void* argument) {
  auto* started = new (std::nothrow) Started{nullptr, run, argument};
  if (started == nullptr) return nullptr;
  // The new thread may run before `thread` is assigned, so RunStarted must read only `run` and
  // `argument`, which are already set.
  started->thread = CreateThread(nullptr, 0, RunStarted, started, 0, nullptr);
  if (started->thread == nullptr) {
    delete started;
    return nullptr;
  }
  return started;
}

// Call once per started thread. The wait must come first, because RunStarted reads from `started`,
// which is deleted here.
void JoinThread(Thread thread) {
  auto* started = static_cast<Started*>(thread);
  WaitForSingleObject(started->thread, INFINITE);
  CloseHandle(started->thread);
  delete started;
}

}  // namespace sys
