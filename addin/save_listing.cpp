// "Save as...": the text box's text, as the user left it, into a file that
// the user names in the save-file dialog.
#include "addin.h"

#include <commdlg.h>

#include <climits>

#include "file_in_place.h"
#include "save_dialog.h"

namespace {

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

void ShowSaveFailed(HWND dialog) { MessageBoxA(dialog, "Save file failed.", "Error", MB_ICONERROR); }

}  // namespace

void SaveListingAs(HWND dialog) {
  char fileName[kSaveFileNameSize] = {};
  if (!ChooseSaveFileName(dialog, fileName)) {
    // Only a cancel is silent: a name too long for the buffer, or any other
    // failure of the save-file dialog, would otherwise look like a save.
    if (CommDlgExtendedError() != 0) ShowSaveFailed(dialog);
    return;
  }
  if (SaveControlText(GetDlgItem(dialog, IDC_PROTOTYPES), fileName)) return;
  ShowSaveFailed(dialog);
}

int ChooseSaveFileName(HWND owner, char* fileName) {
  OPENFILENAMEA record = SaveDialogRecord(owner, fileName);
  return GetSaveFileNameA(&record) ? 1 : 0;
}

// The text is copied first, and the chosen file changes only once all of it
// has been written beside it: a failure at any step, a full disk included,
// leaves the file as it was. Exactly the copied bytes are written; behind a
// symbolic link, to the file that the link points to.
int SaveControlText(HWND control, const char* path) {
  const int length = GetWindowTextLengthA(control);
  if (length <= 0 || length == INT_MAX) return 0;
  GlobalBlock text(static_cast<SIZE_T>(length) + 1);
  if (text.get() == nullptr) return 0;
  const int copied = GetWindowTextA(control, text.get(), length + 1);
  if (copied <= 0) return 0;
  return WriteFileInPlace(path, text.get(), static_cast<DWORD>(copied), SystemReplaceCalls()) ? 1 : 0;
}
