/*
 * Plays the host that an add-in DLL talks to: a main window and document windows log the add-in's
 * requests in one shared list, then answer them from fields that the caller sets beforehand. A
 * script drives the dialogs that open meanwhile: its steps run from a timer on the thread that
 * called Run, so they advance only while the body dispatches messages. The dialog finders search
 * the calling thread's windows only, which is why they belong in such steps.
 */
#include "ide.h"

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <map>

namespace vchost {

namespace {

const char kMainClass[] = "VchostMain";
const char kDocumentClass[] = "VchostDocument";

// Each window keeps a pointer to its object in its extra bytes.
void RegisterClassOnce(const char* name, WNDPROC proc) {
  WNDCLASSA windowClass = {};
  if (GetClassInfoA(GetModuleHandleA(nullptr), name, &windowClass)) return;
  windowClass.lpfnWndProc = proc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
  windowClass.lpszClassName = name;
  // Windows zeroes these bytes, so WindowObject yields null until WM_NCCREATE has stored the
  // pointer.
  windowClass.cbWndExtra = sizeof(void*);
  RegisterClassA(&windowClass);
}

// The pointer is the last argument of CreateWindowExA. A top-level window can get messages before
// WM_NCCREATE, so callers must handle null.
template <typename Window>
Window* WindowObject(HWND hwnd, UINT message, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  return reinterpret_cast<Window*>(GetWindowLongPtrA(hwnd, 0));
}

void Log(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  RequestLog().push_back(Request{hwnd, message, wParam, lParam});
}

// A timer without a window hands its callback only an id; this map leads from that id back to the
// running script.
std::map<UINT_PTR, Script*>& Scripts() {
  static std::map<UINT_PTR, Script*> scripts;
  return scripts;
}

}  // namespace

std::vector<Request>& RequestLog() {
  static std::vector<Request> log;
  return log;
}

// The length is read from the member, since the parameter has been moved from; `text` must
// therefore stay declared before `length`.
Document::Document(std::string documentText)
    : text(std::move(documentText)), length(static_cast<LRESULT>(text.size())) {
  RegisterClassOnce(kDocumentClass, WindowProc);
  hwnd_ = CreateWindowExA(0, kDocumentClass, "document", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                          GetModuleHandleA(nullptr), this);
}

Document::~Document() {
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

LRESULT CALLBACK Document::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Document* document = WindowObject<Document>(hwnd, message, lParam);
  if (document != nullptr && (message == kGetKind || message == kGetText || message == kGetTextLength)) {
    Log(hwnd, message, wParam, lParam);
    return document->Answer(message, wParam, lParam);
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The length answered is a field of its own, so a caller can announce one that differs from the
// size of the text.
LRESULT Document::Answer(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kGetKind:
      return kind;
    case kGetTextLength:
      return length;
    default:
      break;
  }
  // The text request: wParam is the length the add-in was told, lParam a
  // block of wParam + 1 bytes.
  char* destination = reinterpret_cast<char*>(lParam);
  const std::size_t count = wParam;
  block = destination;
  // _msize asks the C runtime's heap, so the pointer must be the start of a block from that heap.
  blockSize = destination != nullptr ? _msize(destination) : 0;
  // Read before the fill below writes anything: it tells whether the add-in itself had put a NUL
  // at the end.
  blockTerminated = destination != nullptr && destination[count] == '\0';
  if (destination != nullptr) {
    switch (fill) {
      // With count 5 and a text of 3 bytes, 3 are copied and the NUL goes to index 3; with count 3
      // and 5 bytes, the text is cut to 3 and the NUL takes the block's last byte.
      case Fill::kTerminated: {
        const std::size_t copied = count < text.size() ? count : text.size();
        std::memcpy(destination, text.data(), copied);
        destination[copied] = '\0';
        break;
      }
      // Writes count bytes, padded with blanks, and no NUL of its own: the byte at index count
      // stays as the add-in left it.
      case Fill::kExactLength:
        for (std::size_t i = 0; i < count; ++i) destination[i] = i < text.size() ? text[i] : ' ';
        break;
      // Overwrites the terminator's place too and leaves no NUL in the count + 1 bytes.
      case Fill::kWholeBlock:
        for (std::size_t i = 0; i <= count; ++i) destination[i] = i < text.size() && text[i] != '\0' ? text[i] : 'x';
        break;
      case Fill::kNothing:
        break;
    }
    // The bound matters after a fill without a NUL: strnlen then stops at count + 1 instead of
    // running off the block.
    delivered.assign(destination, strnlen(destination, count + 1));
  } else {
    delivered.clear();
  }
  // Runs before the request returns, so the callback can change the host's state while the add-in
  // is still waiting for its answer.
  if (onTextCopied) onTextCopied();
  return textAnswer;
}

MainWindow::MainWindow(const char* title) {
  RegisterClassOnce(kMainClass, WindowProc);
  hwnd_ = CreateWindowExA(0, kMainClass, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 640, 480,
                          nullptr, nullptr, GetModuleHandleA(nullptr), this);
}

MainWindow::~MainWindow() {
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

LRESULT CALLBACK MainWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MainWindow* window = WindowObject<MainWindow>(hwnd, message, lParam);
  if (window != nullptr &&
      (message == kAddCommand || message == kRemoveCommand || message == kGetActiveDocument)) {
    Log(hwnd, message, wParam, lParam);
    return window->Answer(message, wParam, lParam);
  }
  if (window != nullptr && window->onCommand) {
    // Menu items carry the command's id.
    if (message == WM_COMMAND && lParam == 0 && HIWORD(wParam) == 0) {
      window->onCommand(LOWORD(wParam));
      return 0;
    }
    // Only a window with a command handler ends the message loop; destroying one without it leaves
    // no WM_QUIT in the queue.
    if (message == WM_DESTROY) PostQuitMessage(0);
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Builds the menu from the commands recorded so far; one added later shows only after another
// call. An item's id comes back in the low word of WM_COMMAND, so it must fit 16 bits.
void MainWindow::ShowCommandMenu() {
  HMENU bar = CreateMenu();
  HMENU addIns = CreatePopupMenu();
  for (const Command& command : commands) {
    const std::string item = command.caption + " (command " + std::to_string(command.id) + ", placement " +
                             std::to_string(command.placement) + ")";
    AppendMenuA(addIns, MF_STRING, static_cast<UINT_PTR>(command.id), item.c_str());
  }
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(addIns), "&Add-ins");
  SetMenu(hwnd_, bar);
}

LRESULT MainWindow::Answer(UINT message, WPARAM wParam, LPARAM lParam) {
  // Takes the prepared answers in order, one per request, then answers 1: with {0} queued, the
  // first request gets 0 and later ones 1.
  auto next = [](std::deque<LRESULT>& answers) {
    if (answers.empty()) return LRESULT{1};
    const LRESULT answer = answers.front();
    answers.pop_front();
    return answer;
  };
  switch (message) {
    case kAddCommand: {
      // The record lives only during the request: copy it now.
      const auto* record = reinterpret_cast<const CommandRecord*>(lParam);
      if (record == nullptr) return 0;
      commands.push_back(
          Command{record->cbSize, record->id, record->text != nullptr ? record->text : "", record->icon,
                  record->placement});
      return next(addAnswers);
    }
    case kRemoveCommand:
      removed.push_back(wParam);
      return next(removeAnswers);
    default:
      return reinterpret_cast<LRESULT>(activeDocument);
  }
}

AddIn::AddIn(const std::string& path) : module_(LoadLibraryA(path.c_str())) {
  if (module_ == nullptr) return;
  // The name is the 32-bit stdcall decoration, with 8 bytes of arguments; an export under the
  // plain name is not found.
  main_ = reinterpret_cast<AddInMainProc>(reinterpret_cast<void*>(GetProcAddress(module_, "_AddInMain@8")));
  command_ =
      reinterpret_cast<AddInCommandProc>(reinterpret_cast<void*>(GetProcAddress(module_, "_AddInCommand@4")));
}

AddIn::~AddIn() {
  if (module_ != nullptr) FreeLibrary(module_);
}

// Run clears the timer when the body returns; this covers a body that threw, so that the map keeps
// no pointer to a dead script.
Script::~Script() {
  if (timer_ != 0) {
    KillTimer(nullptr, timer_);
    Scripts().erase(timer_);
  }
}

Script& Script::Then(Step step) {
  steps_.push_back(std::move(step));
  return *this;
}

Script& Script::Always(std::function<void()> watcher) {
  watchers_.push_back(std::move(watcher));
  return *this;
}

int Script::Run(const std::function<int()>& body) {
  started_ = GetTickCount();
  // Without a window, SetTimer picks the id itself, and the tick arrives through the thread's
  // message loop.
  timer_ = SetTimer(nullptr, 0, 10, Tick);
  if (timer_ != 0) Scripts()[timer_] = this;
  const int result = body();
  if (timer_ != 0) {
    KillTimer(nullptr, timer_);
    Scripts().erase(timer_);
    timer_ = 0;
  }
  return result;
}

BOOL CALLBACK Script::CloseDialog(HWND hwnd, LPARAM) {
  // #32770 is the class of Windows dialogs, message boxes included. Posting lets the tick finish
  // before the dialog's own loop handles the close.
  if (ClassName(hwnd) == "#32770") PostMessageA(hwnd, WM_CLOSE, 0, 0);
  return TRUE;
}

void CALLBACK Script::Tick(HWND, UINT, UINT_PTR id, DWORD) {
  // A tick already queued when its timer was killed can still arrive; its id is then no longer in
  // the map and it is ignored.
  auto found = Scripts().find(id);
  if (found != Scripts().end()) found->second->Advance();
}

// Steps may open nested modal loops (a message box, say); the timer keeps
// ticking there, so a step never runs inside another.
void Script::Advance() {
  if (busy_) return;
  busy_ = true;
  if (!finished() && GetTickCount() - started_ > timeoutMs_) {
    // Give up, and close every dialog so that the body can return.
    timedOut_ = true;
    // Skips the steps that remain; the watchers still run on this tick and later ones.
    next_ = steps_.size();
    EnumThreadWindows(GetCurrentThreadId(), CloseDialog, 0);
  }
  for (const auto& watcher : watchers_) watcher();
  // A step may add steps, so it runs from a copy.
  while (!finished()) {
    const Step step = steps_[next_];
    // A step that returns false is tried again at the next tick, while one that returns true lets
    // the next step run at once.
    if (!step()) break;
    ++next_;
  }
  busy_ = false;
}

std::string WindowText(HWND hwnd) {
  const auto length = SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return std::string();
  // The extra byte holds the NUL that WM_GETTEXT writes but does not count: "OK" needs 3 bytes,
  // and the resize below brings it back to 2.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const auto copied = SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(&text[0]));
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return text;
}

std::string ClassName(HWND hwnd) {
  char name[64] = {};
  GetClassNameA(hwnd, name, sizeof name);
  return name;
}

namespace {

struct DialogSearch {
  std::function<bool(HWND)> matches;
  HWND found = nullptr;
};

BOOL CALLBACK CheckDialog(HWND hwnd, LPARAM lParam) {
  auto* search = reinterpret_cast<DialogSearch*>(lParam);
  if (IsWindowVisible(hwnd) && ClassName(hwnd) == "#32770" && search->matches(hwnd)) {
    search->found = hwnd;
    // Ends the enumeration, so the first visible match wins.
    return FALSE;
  }
  return TRUE;
}

HWND FindThreadDialog(std::function<bool(HWND)> matches) {
  DialogSearch search{std::move(matches), nullptr};
  EnumThreadWindows(GetCurrentThreadId(), CheckDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

struct TextSearch {
  const char* text;
  bool found;
};

BOOL CALLBACK CheckControl(HWND child, LPARAM lParam) {
  auto* search = reinterpret_cast<TextSearch*>(lParam);
  // The whole text must match, not a part of it.
  if (WindowText(child) == search->text) search->found = true;
  return !search->found;
}

}  // namespace

HWND FindDialog(const char* caption) {
  return FindThreadDialog([caption](HWND hwnd) { return WindowText(hwnd) == caption; });
}

HWND FindDialogWithControl(int id) {
  return FindThreadDialog([id](HWND hwnd) { return GetDlgItem(hwnd, id) != nullptr; });
}

HWND FindSaveDialog() { return FindDialogWithControl(1148); }

// EnumChildWindows also visits the children of children, so the text may sit in a nested control.
HWND FindDialogShowing(const char* text) {
  return FindThreadDialog([text](HWND hwnd) {
    TextSearch search{text, false};
    EnumChildWindows(hwnd, CheckControl, reinterpret_cast<LPARAM>(&search));
    return search.found;
  });
}

// Posted, not sent: a handler that opens another modal dialog would otherwise keep the calling
// step, and with it the script, from finishing.
void PressButton(HWND dialog, int id) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// When the file does not open, `bytes` keeps its old content; after a read error it holds what was
// read so far.
bool ReadFileBytes(const std::string& path, std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bytes.clear();
  char chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

std::string ToCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A line feed that already follows a CR gets no second one: "a\nb\r\n" becomes "a\r\nb\r\n".
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace vchost
