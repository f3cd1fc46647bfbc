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

// Writes `size` bytes to the file that `path` names, through a temporary
// file beside it. Behind a symbolic link that file is the one the link points
// to (created if it does not exist), and the link stays as it is. A file that
// cannot be replaced (read-only, a folder, held open by another program) is
// found before anything is written. Returns true only when every byte was
// written and flushed and the file is in place; otherwise the file is as it
// was and nothing new is left in its folder. `calls` are the ways of putting
// the new file in place that may be used.
bool WriteFileInPlace(const char* path, const char* bytes, DWORD size, const ReplaceCalls& calls);

#endif  // DECLEX_FILE_IN_PLACE_H_
