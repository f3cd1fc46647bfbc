// The save-file dialog's record as "Save as..." fills it. A header of its
// own, so that the soak test measures the platform's dialog with exactly the
// record that the add-in hands it.
#ifndef DECLEX_SAVE_DIALOG_H_
#define DECLEX_SAVE_DIALOG_H_

#include <windows.h>

#include <commdlg.h>

#include <cstddef>

constexpr DWORD kSaveFileNameSize = MAX_PATH;  // 260, the buffer of the handler

static_assert(sizeof(void*) != 4 || offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR) == 76,
              "the record ends at lpTemplateName");

// `fileName` is a buffer of kSaveFileNameSize bytes.
inline OPENFILENAMEA SaveDialogRecord(HWND owner, char* fileName) {
  OPENFILENAMEA record = {};
  // The record as it was before the reserved fields were added.
  record.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
  record.hwndOwner = owner;
  record.lpstrFilter = "Include file (.h)\0*.h\0File (*.*)\0*.*\0\0";
  record.nFilterIndex = 0;
  record.lpstrFile = fileName;
  record.nMaxFile = kSaveFileNameSize;
  record.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_EXPLORER;
  record.lpstrDefExt = "h";
  return record;
}

#endif  // DECLEX_SAVE_DIALOG_H_
