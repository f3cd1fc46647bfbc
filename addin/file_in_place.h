// Writing a file so that a failure never costs its old content: the bytes go
// to a new file in the same folder, which takes the old one's place only once
// it is complete.
#ifndef DECLEX_FILE_IN_PLACE_H_
#define DECLEX_FILE_IN_PLACE_H_

#include <windows.h>

typedef BOOL(WINAPI* ReplaceFileProc)(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD flags,
                                      LPVOID exclude, LPVOID reserved);
typedef BOOL(WINAPI* MoveFileExProc)(LPCSTR from, LPCSTR to, DWORD flags);

// The ways of putting a file in another's place, best first; a null entry is
// one that the system lacks.
struct ReplaceCalls {
  ReplaceFileProc replaceFile;
  MoveFileExProc moveFileEx;
};

// What this system has: ReplaceFileA is looked up at run time, since older
// systems do not have it.
ReplaceCalls SystemReplaceCalls();

// Puts `temporary` in the place of `path`, which may not exist yet. On
// failure `path` keeps its old content and `temporary` is removed, except in
// the one case where the old file was already gone: then the new text stays
// in `temporary` rather than be lost too.
bool PutInPlace(const char* temporary, const char* path, const ReplaceCalls& calls);

// Writes `size` bytes to `path` through a temporary file beside it. Returns
// true only when every byte was written and flushed and the file is in place;
// otherwise `path` is as it was and no temporary file is left.
bool WriteFileInPlace(const char* path, const char* bytes, DWORD size);

#endif  // DECLEX_FILE_IN_PLACE_H_
