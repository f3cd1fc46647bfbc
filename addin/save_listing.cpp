// "Save as...": the text box's text, as the user left it, into a file that
// the user names in the save-file dialog.
#include "addin.h"

#include <commdlg.h>

#include <climits>
#include <cstddef>

namespace {

constexpr DWORD kFileNameSize = MAX_PATH;  // 260, the buffer of the handler

static_assert(sizeof(void*) != 4 || offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR) == 76,
              "the record ends at lpTemplateName");

class GlobalBlock {
 public:
  explicit GlobalBlock(SIZE_T size) : memory_(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size)) {}
  ~GlobalBlock() {
    if (memory_ != nullptr) GlobalFree(memory_);
  }
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;

  char* get() const { return static_cast<char*>(memory_); }

 private:
  HGLOBAL memory_;
};

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

void SaveListingAs(HWND dialog) {
  char fileName[kFileNameSize] = {};
  if (!ChooseSaveFileName(dialog, fileName)) return;
  if (SaveControlText(GetDlgItem(dialog, IDC_PROTOTYPES), fileName)) return;
  MessageBoxA(dialog, "Save file failed.", "Error", MB_ICONERROR);
}

int ChooseSaveFileName(HWND owner, char* fileName) {
  OPENFILENAMEA dialog = {};
  // The record as it was before the reserved fields were added.
  dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = "Include file (.h)\0*.h\0File (*.*)\0*.*\0\0";
  dialog.nFilterIndex = 0;
  dialog.lpstrFile = fileName;
  dialog.nMaxFile = kFileNameSize;
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_EXPLORER;
  dialog.lpstrDefExt = "h";
  return GetSaveFileNameA(&dialog) ? 1 : 0;
}

// The text is copied before the file is opened, so that nothing that fails
// on the way can leave the chosen file emptied. Exactly the copied bytes are
// written, and only a complete write counts as saved.
int SaveControlText(HWND control, const char* path) {
  const int length = GetWindowTextLengthA(control);
  if (length <= 0 || length == INT_MAX) return 0;
  GlobalBlock text(static_cast<SIZE_T>(length) + 1);
  if (text.get() == nullptr) return 0;
  const int copied = GetWindowTextA(control, text.get(), length + 1);
  if (copied <= 0) return 0;

  FileHandle file(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  const auto size = static_cast<DWORD>(copied);
  if (!WriteFile(file.get(), text.get(), size, &written, nullptr)) return 0;
  return written == size ? 1 : 0;
}
