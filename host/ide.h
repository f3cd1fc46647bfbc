// A stand-in for the IDE that loads the add-in: a main window that answers
// the host requests, document windows that answer the document requests,
// each as a test or a person needs, and the loader of the two exports.
#ifndef VCHOST_IDE_H_
#define VCHOST_IDE_H_

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace vchost {

// The IDE's side of the protocol, written down independently of the add-in.
enum : UINT {
  kAddCommand = WM_APP + 1000,
  kRemoveCommand = WM_APP + 1001,
  kGetActiveDocument = WM_APP + 1002,
  kGetKind = WM_APP + 1014,
  kGetText = WM_APP + 1022,
  kGetTextLength = WM_APP + 1023,
};
enum : int { kAddInLoad = 1, kAddInUnload = 2 };

// The record of an added command, as it crosses the boundary.
struct CommandRecord {
  std::int32_t cbSize;
  std::int32_t id;
  const char* text;
  HICON icon;
  std::int32_t placement;
};
static_assert(sizeof(CommandRecord) == 20, "five 32-bit fields");

// What the IDE keeps of a command: copied before it answers.
struct Command {
  std::int32_t cbSize;
  std::int32_t id;
  std::string caption;
  HICON icon;
  std::int32_t placement;
};

// One request as a window of the IDE received it.
struct Request {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Every request to any window of the IDE, in the order they arrived.
std::vector<Request>& RequestLog();

// How a document fills the add-in's block in the text request.
enum class Fill {
  kTerminated,    // min(length, text size) bytes, then a NUL
  kExactLength,   // exactly `length` bytes and no terminator
  kWholeBlock,    // every one of the length + 1 bytes, none of them NUL
  kNothing,       // leaves the block as it came
};

class Document {
 public:
  explicit Document(std::string text);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  HWND hwnd() const { return hwnd_; }

  // Answers; by default a C document whose length is the text's size.
  std::string text;
  LRESULT kind = 1;
  LRESULT length;
  LRESULT textAnswer = 1;
  Fill fill = Fill::kTerminated;

  // What the last text request was given.
  void* block = nullptr;
  std::size_t blockSize = 0;      // as the C runtime's heap reports it
  bool blockTerminated = false;   // its byte at index length was 0 on arrival
  std::string delivered;          // the block's string after the copy, read no further than the block

  // Called inside the text request, after the copy; for timing.
  std::function<void()> onTextCopied;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Answer(UINT message, WPARAM wParam, LPARAM lParam);

  HWND hwnd_;
};

class MainWindow {
 public:
  explicit MainWindow(const char* title = "vchost");
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  HWND hwnd() const { return hwnd_; }

  // The answer to the active-document request.
  HWND activeDocument = nullptr;
  // Answers to the command requests, used up in order; then 1.
  std::deque<LRESULT> addAnswers;
  std::deque<LRESULT> removeAnswers;

  std::vector<Command> commands;  // each record that was sent, as copied
  std::vector<WPARAM> removed;    // each id asked to be removed

  // For a person: a menu item per registered command, which runs it, and
  // the end of the message loop when the window is closed.
  std::function<void(int id)> onCommand;
  void ShowCommandMenu();

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Answer(UINT message, WPARAM wParam, LPARAM lParam);

  HWND hwnd_;
};

typedef int(WINAPI* AddInMainProc)(HWND host, int event);
typedef int(WINAPI* AddInCommandProc)(int id);

// The add-in as the IDE loads it: by path, its exports found by their
// decorated names.
class AddIn {
 public:
  explicit AddIn(const std::string& path);
  ~AddIn();
  AddIn(const AddIn&) = delete;
  AddIn& operator=(const AddIn&) = delete;

  bool loaded() const { return main_ != nullptr && command_ != nullptr; }
  HMODULE module() const { return module_; }
  int Main(HWND host, int event) const { return main_(host, event); }
  int Command(int id) const { return command_(id); }

 private:
  HMODULE module_;
  AddInMainProc main_ = nullptr;
  AddInCommandProc command_ = nullptr;
};

// Steps that run one after the other from a thread timer, so they run
// inside whatever modal loop the thread sits in. A step returns true when it
// is done and false to be tried again on the next tick.
class Script {
 public:
  using Step = std::function<bool()>;

  explicit Script(DWORD timeoutMs = 20000) : timeoutMs_(timeoutMs) {}
  ~Script();
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  Script& Then(Step step);
  // Runs on every tick, before the steps: for windows that may turn up at
  // any time, such as a prompt or an error box.
  Script& Always(std::function<void()> watcher);
  // Runs `body` (which enters a modal loop) with the steps ticking.
  // Returns what `body` returned.
  int Run(const std::function<int()>& body);

  bool finished() const { return next_ == steps_.size(); }
  bool timedOut() const { return timedOut_; }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD);
  static BOOL CALLBACK CloseDialog(HWND hwnd, LPARAM);
  void Advance();

  std::vector<Step> steps_;
  std::vector<std::function<void()>> watchers_;
  std::size_t next_ = 0;
  DWORD timeoutMs_;
  DWORD started_ = 0;
  UINT_PTR timer_ = 0;
  bool busy_ = false;
  bool timedOut_ = false;
};

// Helpers for steps.
std::string WindowText(HWND hwnd);
std::string ClassName(HWND hwnd);
// The shown dialog of this thread with this caption, or null.
HWND FindDialog(const char* caption);
// A shown dialog of this thread that has a control with this id.
HWND FindDialogWithControl(int id);
// The save-file dialog: a dialog with the file-name box, control 1148.
HWND FindSaveDialog();
// A dialog of this thread that shows `text` in one of its controls.
HWND FindDialogShowing(const char* text);
// Presses a button of a dialog the way a click does, without waiting.
void PressButton(HWND dialog, int id);

// Reads a file whole; false when it cannot be opened.
bool ReadFileBytes(const std::string& path, std::string& bytes);
// A text with every lone line feed turned into CR LF, as the editor holds it.
std::string ToCrLf(const std::string& text);

}  // namespace vchost

#endif  // VCHOST_IDE_H_
