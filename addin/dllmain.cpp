// The library's boundary: the entry routine and the two exports that the
// host calls. The library is built without C++ exceptions, so none can
// leave them.
#include "addin.h"

HINSTANCE g_hModule = nullptr;
HWND g_hwndHost = nullptr;

namespace {

const char kCommandCaption[] = "Function prototypes";

constexpr int kFirstCommand = 1;
constexpr int kSecondCommand = 2;
constexpr std::int32_t kFirstPlacement = 0;
constexpr std::int32_t kSecondPlacement = 7;

// Both commands open the dialog; they differ in placement alone. One record
// serves both requests, since the host copies it before answering.
int RegisterCommands(HWND host) {
  AddInCommandInfo info = {};
  info.cbSize = sizeof info;
  info.text = kCommandCaption;
  // A failed load leaves a null icon; the commands are registered anyway.
  info.icon = static_cast<HICON>(
      LoadImageA(g_hModule, MAKEINTRESOURCEA(IDI_ADDIN), IMAGE_ICON, 16, 16, LR_SHARED));
  info.id = kFirstCommand;
  info.placement = kFirstPlacement;
  if (SendMessageA(host, HOSTMSG_ADD_COMMAND, 0, reinterpret_cast<LPARAM>(&info)) == 0) return 0;
  info.id = kSecondCommand;
  info.placement = kSecondPlacement;
  return static_cast<int>(SendMessageA(host, HOSTMSG_ADD_COMMAND, 0, reinterpret_cast<LPARAM>(&info)));
}

int RemoveCommands(HWND host) {
  if (SendMessageA(host, HOSTMSG_REMOVE_COMMAND, kFirstCommand, 0) == 0) return 0;
  return SendMessageA(host, HOSTMSG_REMOVE_COMMAND, kSecondCommand, 0) != 0 ? 1 : 0;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) g_hModule = module;
  return TRUE;
}

extern "C" int WINAPI AddInMain(HWND host, int event) {
  switch (event) {
    case ADDIN_LOAD:
      g_hwndHost = host;
      return RegisterCommands(host);
    // Removal goes to the window of this call; g_hwndHost keeps its value.
    case ADDIN_UNLOAD:
      return RemoveCommands(host);
    default:
      return 1;
  }
}

extern "C" int WINAPI AddInCommand(int id) {
  if (id != kFirstCommand && id != kSecondCommand) return id;
  return static_cast<int>(
      DialogBoxParamA(g_hModule, MAKEINTRESOURCEA(IDD_FUNCTIONS), g_hwndHost, FunctionsDlgProc, 0));
}
