// What the add-in's pieces share: the host's protocol, the process-wide
// handles and the dialog's parts. Win32 stays in this folder.
#ifndef DECLEX_ADDIN_H_
#define DECLEX_ADDIN_H_

#include <windows.h>

#include <cstdint>

#include "resource.h"

// Requests to the host's main window.
#define HOSTMSG_ADD_COMMAND (WM_APP + 1000)
#define HOSTMSG_REMOVE_COMMAND (WM_APP + 1001)
#define HOSTMSG_GET_ACTIVE_DOCUMENT (WM_APP + 1002)

// Requests to a document window.
#define DOCMSG_GET_KIND (WM_APP + 1014)
#define DOCMSG_GET_TEXT (WM_APP + 1022)
#define DOCMSG_GET_TEXT_LENGTH (WM_APP + 1023)

// Events of AddInMain.
#define ADDIN_LOAD 1
#define ADDIN_UNLOAD 2

// A command as the host is told of it; the host copies what it keeps.
struct AddInCommandInfo {
  std::int32_t cbSize;
  std::int32_t id;
  const char* text;
  HICON icon;
  std::int32_t placement;
};
static_assert(sizeof(void*) != 4 || sizeof(AddInCommandInfo) == 20,
              "the host reads five 32-bit fields");

extern HINSTANCE g_hModule;
extern HWND g_hwndHost;

INT_PTR CALLBACK FunctionsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The "Save as..." button: asks for a name and writes the text box there.
void SaveListingAs(HWND dialog);
int ChooseSaveFileName(HWND owner, char* fileName);
int SaveControlText(HWND control, const char* path);

#endif  // DECLEX_ADDIN_H_
