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

// The folder of `path` with its closing separator, so that the temporary
// file lands on the same volume and a rename can put it in place.
bool FolderOf(const char* path, char* folder) {
  const char* slash = std::strrchr(path, '\\');
  const char* other = std::strrchr(path, '/');
  if (other != nullptr && (slash == nullptr || other > slash)) slash = other;
  if (slash == nullptr) {
    std::strcpy(folder, ".");
    return true;
  }
  const auto length = static_cast<std::size_t>(slash - path) + 1;
  if (length >= MAX_PATH) return false;
  std::memcpy(folder, path, length);
  folder[length] = '\0';
  return true;
}

bool WriteAll(const char* temporary, const char* bytes, DWORD size) {
  FileHandle file(CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  if (!WriteFile(file.get(), bytes, size, &written, nullptr) || written != size) return false;
  if (!FlushFileBuffers(file.get())) return false;
  return file.Close();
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
  // A system with neither: delete, then rename.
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

bool WriteFileInPlace(const char* path, const char* bytes, DWORD size) {
  char folder[MAX_PATH];
  char temporary[MAX_PATH];
  if (!FolderOf(path, folder)) return false;
  // Creates the file under a name that no other file has.
  if (GetTempFileNameA(folder, "dcx", 0, temporary) == 0) return false;
  if (!WriteAll(temporary, bytes, size)) {
    DeleteFileA(temporary);
    return false;
  }
  return PutInPlace(temporary, path, SystemReplaceCalls());
}
