// What the add-in's tests share: the add-in's path, the core's listing to
// compare with, and a way to open the dialog and look at it.
#ifndef DECLEX_TESTS_ADDIN_FIXTURE_H_
#define DECLEX_TESTS_ADDIN_FIXTURE_H_

#include <windows.h>

#include <malloc.h>

#include <cstdio>
#include <functional>
#include <string>

#include "ide.h"
#include "listing.h"

namespace fixture {

constexpr int kPrototypes = 4001;
constexpr int kSaveAs = 4002;

inline std::string& AddInPath() {
  static std::string path;
  return path;
}

// Reads the add-in's path from the command line; false with a usage line.
inline bool Start(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH\\declex.dll\n", argv[0]);
    return false;
  }
  AddInPath() = argv[1];
  return true;
}

// Whether the add-in loaded from the command line's path with both exports
// and, given a main window, took ADDIN_LOAD from it as at the IDE's start;
// prints the FAIL line when not.
inline bool Loaded(const vchost::AddIn& addin, vchost::MainWindow* main = nullptr) {
  if (addin.loaded() && (main == nullptr || addin.Main(main->hwnd(), vchost::kAddInLoad) != 0)) return true;
  std::printf("FAIL cannot load %s\n", AddInPath().c_str());
  std::fflush(stdout);
  return false;
}

inline std::string CoreListing(const std::string& text) {
  MemorySink sink;
  ComposeListing(text.c_str(), sink);
  return std::string(sink.data(), sink.size());
}

// True once the C runtime's heap no longer holds `block` as in use.
inline bool Freed(void* block) {
  return HeapValidate(reinterpret_cast<HANDLE>(_get_heap_handle()), 0, block) == FALSE;
}

// One opening of the dialog, as the host saw it.
struct Opening {
  int result = -2;
  bool shown = false;
  bool timedOut = false;
  std::string text;        // the text box when the dialog first showed
  HWND dialog = nullptr;
  HWND owner = nullptr;
  LRESULT limit = 0;       // the text box's limit
  DWORD selStart = 0, selEnd = 0;
  int focusId = 0;          // the control with the focus, when it is one of the dialog's
  bool blockFreed = false;  // the watched document's block, as WM_INITDIALOG returned
};

// Looks at the watched document's block the moment WM_INITDIALOG returns:
// later, a small freed block is soon handed out again.
struct InitWatch {
  const vchost::Document* document = nullptr;
  bool* freed = nullptr;
  HHOOK hook = nullptr;
};

inline InitWatch& CurrentWatch() {
  static InitWatch watch;
  return watch;
}

inline LRESULT CALLBACK AfterMessage(int code, WPARAM wParam, LPARAM lParam) {
  const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  InitWatch& watch = CurrentWatch();
  if (code == HC_ACTION && message->message == WM_INITDIALOG && watch.document != nullptr &&
      watch.document->block != nullptr)
    *watch.freed = Freed(watch.document->block);
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Runs the command, reads the dialog once it shows, calls `whileOpen` (which
// may add steps to the script) and then closes it with "Cancel" unless
// `whileOpen` returned false.
inline Opening Open(const vchost::AddIn& addin, int id,
                    const std::function<bool(HWND dialog, vchost::Script&)>& whileOpen = {},
                    const vchost::Document* watch = nullptr) {
  Opening opening;
  vchost::Script script;
  script.Then([&] {
    HWND dialog = vchost::FindDialog("Functions");
    if (dialog == nullptr) return false;
    opening.shown = true;
    opening.dialog = dialog;
    opening.owner = GetWindow(dialog, GW_OWNER);
    HWND box = GetDlgItem(dialog, kPrototypes);
    opening.text = vchost::WindowText(box);
    opening.limit = SendMessageA(box, EM_GETLIMITTEXT, 0, 0);
    SendMessageA(box, EM_GETSEL, reinterpret_cast<WPARAM>(&opening.selStart),
                 reinterpret_cast<LPARAM>(&opening.selEnd));
    HWND focus = GetFocus();
    opening.focusId = focus != nullptr && GetParent(focus) == dialog ? GetDlgCtrlID(focus) : 0;
    const bool close = !whileOpen || whileOpen(dialog, script);
    if (close) {
      script.Then([dialog] {
        vchost::PressButton(dialog, IDCANCEL);
        return true;
      });
    }
    return true;
  });
  InitWatch& initWatch = CurrentWatch();
  initWatch.document = watch;
  initWatch.freed = &opening.blockFreed;
  initWatch.hook = SetWindowsHookExA(WH_CALLWNDPROCRET, AfterMessage, nullptr, GetCurrentThreadId());
  opening.result = script.Run([&] { return addin.Command(id); });
  if (initWatch.hook != nullptr) UnhookWindowsHookEx(initWatch.hook);
  initWatch = InitWatch();
  opening.timedOut = script.timedOut();
  return opening;
}

// A large C file of `functions` definitions in the styles the scanner meets,
// with the comments, literals and preprocessor lines around them.
inline std::string GenerateSource(int functions) {
  std::string text = "/* generated */\n#include <stdio.h>\n#define MAX(a, b) ((a) > (b) ? (a) : (b))\n";
  char piece[512];
  for (int i = 0; i < functions; ++i) {
    switch (i % 4) {
      case 0:
        std::snprintf(piece, sizeof piece,
                      "static int helper_%d(int a, const char *b)\n{\n  /* { not a brace } */\n"
                      "  return a + (int)sizeof \"}{\" + b[0];\n}\n\n", i);
        break;
      case 1:
        std::snprintf(piece, sizeof piece,
                      "unsigned long\nlong_name_%d (struct item *items,\n    size_t count)\n{\n"
                      "  char c = '{';\n  // }\n  return count + (unsigned long)c;\n}\n\n", i);
        break;
      case 2:
        std::snprintf(piece, sizeof piece,
                      "#if defined(FEATURE_%d)\nvoid feature_%d(void) {\n#else\nvoid feature_%d(void)\n{\n#endif\n"
                      "  if (1) { for (;;) { break; } }\n}\n\n", i, i, i);
        break;
      default:
        std::snprintf(piece, sizeof piece,
                      "int declared_%d(int);\nstruct point_%d { int x, y; };\n"
                      "const char *name_%d(void) { return \"name\"; }\n\n", i, i, i);
        break;
    }
    text += piece;
  }
  return vchost::ToCrLf(text);
}

constexpr int kFileNameBox = 1148;  // the save-file dialog's file-name box

// What one press of "Save as..." met on its way.
struct SaveRun {
  std::string initialName = "?";  // the file-name box as the dialog opened
  int prompts = 0;                // overwrite prompts answered with Yes
  int errors = 0;                 // "Save file failed." boxes
  bool done = false;
};

enum class Answer { kSave, kCancel };

// Presses "Save as..." in `dialog`, types `path` into the save-file dialog
// and confirms (or cancels), then waits until the "Functions" dialog has
// its input back, which it gets only once the save and any error box are
// over.
inline void SaveAs(vchost::Script& script, HWND dialog, const std::string& path, Answer answer, SaveRun& run) {
  script
      .Then([dialog] {
        vchost::PressButton(dialog, kSaveAs);
        return true;
      })
      .Then([&run, path, answer] {
        HWND save = vchost::FindSaveDialog();
        if (save == nullptr) return false;
        run.initialName = vchost::WindowText(GetDlgItem(save, kFileNameBox));
        SetDlgItemTextA(save, kFileNameBox, path.c_str());
        vchost::PressButton(save, answer == Answer::kSave ? IDOK : IDCANCEL);
        return true;
      })
      .Then([&run, dialog] {
        if (vchost::FindSaveDialog() != nullptr || !IsWindowEnabled(dialog)) return false;
        run.done = true;
        return true;
      });
}

// Answers the prompts of any save: Yes to the overwrite question, OK to the
// error box, counting each.
inline void AnswerPrompts(vchost::Script& script, SaveRun*& current) {
  script.Always([&current] {
    if (current == nullptr) return;
    if (HWND box = vchost::FindDialogShowing("Save file failed.")) {
      if (vchost::WindowText(box) == "Error" && IsWindowEnabled(box)) {
        ++current->errors;
        vchost::PressButton(box, IDOK);
        EnableWindow(box, FALSE);  // pressed once
      }
      return;
    }
    // The overwrite prompt is the one dialog with a Yes button.
    HWND prompt = vchost::FindDialogWithControl(IDYES);
    if (prompt != nullptr && IsWindowEnabled(prompt)) {
      ++current->prompts;
      vchost::PressButton(prompt, IDYES);
      EnableWindow(prompt, FALSE);
    }
  });
}

}  // namespace fixture

#endif  // DECLEX_TESTS_ADDIN_FIXTURE_H_
