#include "file_in_place.h"

#include <cstring>

namespace {

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  HANDLE get() const { return handle_; }
  // A close can report a write that failed late, so its answer counts.
  bool Close() {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    const bool closed = CloseHandle(handle_) != FALSE;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

// What putting a new file in the chosen one's place needs of it: writing, and
// its name taken away. Full sharing, so that only another program's handle
// that refuses these can stop the open.
constexpr DWORD kReplaceAccess = GENERIC_WRITE | DELETE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

typedef DWORD(WINAPI* FinalPathProc)(HANDLE file, LPSTR path, DWORD size, DWORD flags);

// The call that names the file a handle reaches, looked up at run time: the
// systems that have symbolic links to files have it, older ones do not.
FinalPathProc SystemFinalPath() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<FinalPathProc>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "GetFinalPathNameByHandleA")));
}

bool CopyPath(const char* path, char* copy) {
  const std::size_t length = std::strlen(path);
  if (length >= MAX_PATH) return false;
  std::memcpy(copy, path, length + 1);
  return true;
}

// Only a file on disk is replaced, never a device or a pipe. Wine keeps the
// read-only attribute in mode bits, which do not bind root, so the attribute
// is looked at here and not left to the system.
bool Replaceable(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

bool SameFile(HANDLE file, const char* path) {
  BY_HANDLE_FILE_INFORMATION first, second;
  if (!GetFileInformationByHandle(file, &first)) return false;
  FileHandle other(CreateFileA(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (other.get() == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(other.get(), &second)) return false;
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

// The name of the file that `file`, opened as `path`, is: behind a symbolic
// link, the file that the link points to, so that the link is never what is
// replaced (replacing it, or deleting through it, would lose that file).
// The ANSI form of a name may not reach the file, so it is checked to.
bool TargetName(HANDLE file, const char* path, FinalPathProc finalPath, char* target) {
  if (finalPath == nullptr) return CopyPath(path, target);
  char full[MAX_PATH + 8];  // room for the \\?\UNC\ form of a name that fits
  const DWORD length = finalPath(file, full, sizeof full, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  // A file that cannot be named so (its name too long for the ANSI calls,
  // say) is not saved: the chosen name may be a link, and Wine does not mark
  // links as such.
  if (length == 0 || length >= sizeof full) return false;
  // The plain form, which the ANSI calls take: \\?\C:\x is C:\x, and
  // \\?\UNC\server\share\x is \\server\share\x.
  const char* name = full;
  if (std::strncmp(full, "\\\\?\\UNC\\", 8) == 0) {
    full[6] = '\\';
    name = full + 6;
  } else if (std::strncmp(full, "\\\\?\\", 4) == 0) {
    name = full + 4;
  }
  return CopyPath(name, target) && SameFile(file, target);
}

// The file that a save to `path` replaces, found and checked before anything
// is written, so that a failure leaves the folder as it was: a file that
// another program holds open without sharing, a read-only file, a folder or
// a device ends the save here. `target` receives the file's own name.
bool FindTarget(const char* path, char* target) {
  const FinalPathProc finalPath = SystemFinalPath();
  {
    FileHandle file(CreateFileA(path, kReplaceAccess, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
    if (file.get() != INVALID_HANDLE_VALUE)
      return Replaceable(file.get()) && TargetName(file.get(), path, finalPath, target);
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
  }
  if (finalPath == nullptr) return CopyPath(path, target);
  // A new name may be a symbolic link that points nowhere, which cannot be
  // opened. The file is made for a moment, to learn its own name (where the
  // link leads), and goes again as its handle closes. Wine refuses to make a
  // file through such a link, and the save ends here with nothing changed.
  FileHandle probe(CreateFileA(path, kReplaceAccess, kShareAll, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (probe.get() == INVALID_HANDLE_VALUE) return false;
  const bool named = TargetName(probe.get(), path, finalPath, target);
  return probe.Close() && named;
}

// The length of the folder part of `path`, its closing separator included.
std::size_t FolderLength(const char* path) {
  const char* slash = std::strrchr(path, '\\');
  const char* other = std::strrchr(path, '/');
  if (other != nullptr && (slash == nullptr || other > slash)) slash = other;
  return slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
}

// A new, empty file in the folder of `path`, on the same volume so that a
// rename can put it in place, under a name that no file has; its name goes
// to `temporary`. The name fits wherever the chosen one does: "dcxNNNN.tmp"
// where there is room for it, else "~N" to "~NNNN", or a single digit.
HANDLE CreateTemporary(const char* path, char* temporary) {
  const std::size_t folder = FolderLength(path);
  if (folder + 1 >= MAX_PATH) return INVALID_HANDLE_VALUE;
  const std::size_t room = MAX_PATH - 1 - folder;
  const char* head = "dcx";
  const char* tail = ".tmp";
  std::size_t digits = 4;
  if (room < 11) {
    head = room >= 2 ? "~" : "";
    tail = "";
    digits = room >= 2 ? (room - 1 < 4 ? room - 1 : 4) : 1;
  }
  std::memcpy(temporary, path, folder);
  char* name = temporary + folder;
  const std::size_t headLength = std::strlen(head);
  std::memcpy(name, head, headLength);
  char* number = name + headLength;
  std::memcpy(number + digits, tail, std::strlen(tail) + 1);

  const DWORD count = 1u << (4 * digits);
  const DWORD start = GetTickCount() ^ GetCurrentProcessId();
  for (DWORD i = 0; i < count; ++i) {
    const DWORD value = (start + i) & (count - 1);
    for (std::size_t d = 0; d < digits; ++d) number[digits - 1 - d] = "0123456789abcdef"[(value >> (4 * d)) & 15];
    const HANDLE file =
        CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    // A name in use is passed over; any other failure (no room, no access)
    // would meet every name alike.
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS &&
        GetFileAttributesA(temporary) == INVALID_FILE_ATTRIBUTES)
      return INVALID_HANDLE_VALUE;
  }
  return INVALID_HANDLE_VALUE;
}

bool WriteAll(HANDLE file, const char* bytes, DWORD size) {
  DWORD written = 0;
  if (!WriteFile(file, bytes, size, &written, nullptr) || written != size) return false;
  return FlushFileBuffers(file) != FALSE;
}

// Puts `temporary` in the place of `path`, which may not exist yet. On
// failure `path` keeps its old content and `temporary` is removed, except in
// the one case where the old file was already gone: then the new text stays
// in `temporary` rather than be lost too.
bool PutInPlace(const char* temporary, const char* path, const ReplaceCalls& calls) {
  if (calls.replaceFile != nullptr) {
    // Keeps the old file's attributes and security.
    if (calls.replaceFile(path, temporary, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) return true;
    const DWORD error = GetLastError();
    // The old file is gone already and the new one still has its temporary
    // name: moving it is all that is left to do.
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
      return MoveFileA(temporary, path) != FALSE;
    }
    // Anything but a file that does not exist yet (read-only, held open by
    // another program, no access) ends the save with the old file as it was.
    if (error != ERROR_FILE_NOT_FOUND) {
      DeleteFileA(temporary);
      return false;
    }
  }
  if (calls.moveFileEx != nullptr) {
    if (calls.moveFileEx(temporary, path, MOVEFILE_REPLACE_EXISTING)) return true;
    if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) {
      DeleteFileA(temporary);
      return false;
    }
  }
  // A system with neither: delete, then rename. A file that another program
  // holds open, sharing its deletion, would only be marked for deletion, and
  // the rename fail with the old file lost; so it must be open to no one.
  {
    FileHandle alone(CreateFileA(path, kReplaceAccess, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (alone.get() == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) {
      DeleteFileA(temporary);
      return false;
    }
  }
  if (!DeleteFileA(path)) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) {
      DeleteFileA(temporary);
      return false;
    }
    if (MoveFileA(temporary, path)) return true;
    DeleteFileA(temporary);
    return false;
  }
  // The old file is gone; should the rename fail, the new text stays in the
  // temporary file rather than be lost as well.
  return MoveFileA(temporary, path) != FALSE;
}

}  // namespace

ReplaceCalls SystemReplaceCalls() {
  ReplaceCalls calls = {};
  if (HMODULE kernel = GetModuleHandleA("kernel32.dll")) {
    calls.replaceFile =
        reinterpret_cast<ReplaceFileProc>(reinterpret_cast<void*>(GetProcAddress(kernel, "ReplaceFileA")));
  }
  calls.moveFileEx = MoveFileExA;
  return calls;
}

bool WriteFileInPlace(const char* path, const char* bytes, DWORD size, const ReplaceCalls& calls) {
  char target[MAX_PATH];
  if (!FindTarget(path, target)) return false;
  char temporary[MAX_PATH];
  FileHandle file(CreateTemporary(target, temporary));
  if (file.get() == INVALID_HANDLE_VALUE) return false;
  const bool written = WriteAll(file.get(), bytes, size);
  const bool closed = file.Close();
  if (!written || !closed) {
    DeleteFileA(temporary);
    return false;
  }
  return PutInPlace(temporary, target, calls);
}
