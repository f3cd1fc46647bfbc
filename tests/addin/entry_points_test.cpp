// The two exports as the IDE drives them: the registration records and the
// answers of AddInMain, the ids and results of AddInCommand, and how the
// dialog ends.
#include <climits>
#include <deque>
#include <vector>

#include "addin_fixture.h"
#include "check.h"

namespace {

using vchost::Request;
using vchost::RequestLog;

// Before any ADDIN_LOAD the dialog has no owner and no host to ask.
void CheckCommandBeforeLoad(const vchost::AddIn& addin) {
  // Relies on running before the other checks: the add-in keeps the window of the last load for
  // the life of the process, so one earlier load would give the dialog an owner and a host to ask.
  check::Case test("a command before any ADDIN_LOAD");
  RequestLog().clear();
  const fixture::Opening opening = fixture::Open(addin, 1);
  test.Expect(opening.shown, "the dialog did not show");
  test.Expect(opening.owner == nullptr, "owner %p", static_cast<void*>(opening.owner));
  test.ExpectText(opening.text, "", "text box");
  test.Expect(RequestLog().empty(), "%zu requests", RequestLog().size());
  test.Expect(opening.result == 1, "result %d", opening.result);
}

// How the host answers one load. `answers` are its replies to the registration requests in order,
// `result` is what AddInMain must return and `records` is how many registrations must have
// arrived.
struct LoadRow {
  const char* name;
  std::deque<LRESULT> answers;
  int result;
  std::size_t records;
};

void CheckLoad(const vchost::AddIn& addin) {
  // Only a first answer of 0 stops the load, and otherwise the second answer is the result. So {0}
  // gives 0 after one record, {1, 5} gives 5 after two, and {-7, 1} gives 1, since -7 counts as
  // accepted.
  const std::vector<LoadRow> rows = {
      {"both registrations accepted", {1, 1}, 1, 2},
      {"the first refused: no second request", {0}, 0, 1},
      {"the second refused", {1, 0}, 0, 2},
      {"the second's own nonzero answer is returned", {1, 5}, 5, 2},
      {"a negative answer", {1, -1}, -1, 2},
      {"a first answer other than 1 goes on", {-7, 1}, 1, 2},
  };
  for (const LoadRow& row : rows) {
    check::Case test(row.name);
    // A new host for each row, so that `commands` holds the records of this load alone.
    vchost::MainWindow host;
    host.addAnswers = row.answers;
    RequestLog().clear();
    const int result = addin.Main(host.hwnd(), vchost::kAddInLoad);
    test.Expect(result == row.result, "AddInMain returned %d", result);
    test.Expect(host.commands.size() == row.records, "%zu registrations", host.commands.size());
    for (std::size_t i = 0; i < host.commands.size(); ++i) {
      const vchost::Command& command = host.commands[i];
      // Records arrive in the order of their ids: index 0 must be command 1 with placement 0,
      // index 1 command 2 with placement 7.
      const int id = static_cast<int>(i) + 1;
      test.Expect(command.cbSize == 20, "record %d: cbSize %d", id, command.cbSize);
      test.Expect(command.id == id, "record %d: id %d", id, command.id);
      test.ExpectText(command.caption, "Function prototypes", "caption");
      test.Expect(command.icon != nullptr, "record %d: no icon", id);
      test.Expect(command.placement == (id == 1 ? 0 : 7), "record %d: placement %d", id, command.placement);
    }
    // A row whose first registration is refused has one record and nothing to compare.
    if (host.commands.size() == 2)
      test.Expect(host.commands[0].icon == host.commands[1].icon, "two different icons");
    for (const Request& request : RequestLog())
      test.Expect(request.window == host.hwnd() && request.wParam == 0, "a request to %p with wParam %u",
                  static_cast<void*>(request.window), static_cast<unsigned>(request.wParam));
  }

  check::Case test("the icon: 16 x 16, loaded shared");
  vchost::MainWindow host;
  addin.Main(host.hwnd(), vchost::kAddInLoad);
  ICONINFO info = {};
  BITMAP bitmap = {};
  // The emptiness test comes first, so commands[0] is read only if a record arrived. A monochrome
  // icon has no hbmColor; its mask is then twice as high but equally wide, so the width holds for
  // either bitmap.
  const bool read = !host.commands.empty() && GetIconInfo(host.commands[0].icon, &info) &&
                    GetObjectA(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap) != 0;
  test.Expect(read && bitmap.bmWidth == 16, "width %ld", bitmap.bmWidth);
  // GetIconInfo makes new bitmaps that the caller must delete. The icon itself is shared and must
  // not be destroyed here.
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  vchost::MainWindow again;
  addin.Main(again.hwnd(), vchost::kAddInLoad);
  // A shared icon is loaded once per module and size, so a later load must get the identical
  // handle, not just an equal picture.
  test.Expect(!again.commands.empty() && again.commands[0].icon == host.commands[0].icon,
              "a second load gave another icon handle");
}

// Like LoadRow, for the removals; `removed` lists the command ids the host was asked to remove, in
// order.
struct UnloadRow {
  const char* name;
  std::deque<LRESULT> answers;
  int result;
  std::vector<WPARAM> removed;
};

void CheckUnload(const vchost::AddIn& addin) {
  // Unlike a load, an unload does not pass on the host's second answer: {3, -2} must give 1. A
  // first answer of 0 ends it with only id 1 requested.
  const std::vector<UnloadRow> rows = {
      {"both removals accepted", {1, 1}, 1, {1, 2}},
      {"the first refused: command 2 stays", {0}, 0, {1}},
      {"the second refused", {1, 0}, 0, {1, 2}},
      {"odd nonzero answers count as success", {3, -2}, 1, {1, 2}},
  };
  for (const UnloadRow& row : rows) {
    check::Case test(row.name);
    vchost::MainWindow host;
    host.removeAnswers = row.answers;
    RequestLog().clear();
    const int result = addin.Main(host.hwnd(), vchost::kAddInUnload);
    test.Expect(result == row.result, "AddInMain returned %d", result);
    test.Expect(host.removed == row.removed, "%zu removals", host.removed.size());
    for (const Request& request : RequestLog())
      test.Expect(request.window == host.hwnd() && request.lParam == 0, "a request to %p",
                  static_cast<void*>(request.window));
  }

  // Events that are neither load nor unload must report success without sending the host anything.
  for (int event : {0, 3, -1, INT_MAX}) {
    check::Case test("event " + std::to_string(event));
    vchost::MainWindow host;
    RequestLog().clear();
    const int result = addin.Main(host.hwnd(), event);
    test.Expect(result == 1, "AddInMain returned %d", result);
    test.Expect(RequestLog().empty(), "%zu requests", RequestLog().size());
  }
}

// The window of the last ADDIN_LOAD owns the dialog and answers for the
// document; an unload through another window changes neither.
void CheckHostWindow(const vchost::AddIn& addin) {
  check::Case test("the host of the last ADDIN_LOAD");
  vchost::Document document("int f(void) { }\r\n");
  vchost::MainWindow first, second, unloader;
  // Both hosts offer the same document, so the listing cannot tell which one was asked; the
  // dialog's owner and the window in the request log do.
  first.activeDocument = document.hwnd();
  second.activeDocument = document.hwnd();
  addin.Main(first.hwnd(), vchost::kAddInLoad);
  addin.Main(second.hwnd(), vchost::kAddInLoad);
  test.Expect(second.commands.size() == 2, "the second load sent %zu registrations", second.commands.size());
  addin.Main(unloader.hwnd(), vchost::kAddInUnload);
  test.Expect(unloader.removed.size() == 2, "%zu removals", unloader.removed.size());

  // Drops the registrations and removals, so that front() below is the first request of this
  // opening.
  RequestLog().clear();
  const fixture::Opening opening = fixture::Open(addin, 2);
  test.Expect(opening.owner == second.hwnd(), "owner %p, second host %p", static_cast<void*>(opening.owner),
              static_cast<void*>(second.hwnd()));
  test.Expect(!RequestLog().empty() && RequestLog().front().window == second.hwnd(),
              "the document was not asked of the second host");
  test.ExpectText(opening.text, fixture::CoreListing(document.text), "text box");
}

void CheckCommandIds(const vchost::AddIn& addin) {
  for (int id : {0, 3, -1, 4002, INT_MIN}) {
    check::Case test("command " + std::to_string(id));
    RequestLog().clear();
    // Called without a script because no dialog should open; an unknown id comes straight back as
    // the result.
    const int result = addin.Command(id);
    test.Expect(result == id, "AddInCommand returned %d", result);
    test.Expect(RequestLog().empty(), "%zu requests", RequestLog().size());
    test.Expect(vchost::FindDialog("Functions") == nullptr, "a dialog is open");
  }
}

// How the dialog ends, for both commands, and messages that change nothing.
void CheckResults(const vchost::AddIn& addin, vchost::MainWindow& main) {
  vchost::Document document("int f(void) { }\r\n");
  main.activeDocument = document.hwnd();
  // The previous host was a local of an earlier check and its window is gone, so the dialog needs
  // a living owner again.
  addin.Main(main.hwnd(), vchost::kAddInLoad);

  struct Ending {
    const char* name;
    UINT message;
    WPARAM wParam;
    int result;
    int control;  // 0 for the dialog itself
  };
  // Cancel and Escape must end with 1, the close box and WM_CLOSE with 0. The last row's wParam is
  // 0x12340002: only the low word, IDCANCEL, may decide.
  const std::vector<Ending> endings = {
      {"Cancel", WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 1, 0},
      {"a click on Cancel", BM_CLICK, 0, 1, IDCANCEL},
      {"Escape", WM_KEYDOWN, VK_ESCAPE, 1, fixture::kSaveAs},
      {"the close box", WM_SYSCOMMAND, SC_CLOSE, 0, 0},
      {"WM_CLOSE", WM_CLOSE, 0, 0, 0},
      {"IDCANCEL with another notification code", WM_COMMAND, MAKEWPARAM(IDCANCEL, 0x1234), 1, 0},
  };
  for (int id : {1, 2}) {
    for (const Ending& ending : endings) {
      check::Case test(std::string(ending.name) + ", command " + std::to_string(id));
      const fixture::Opening opening = fixture::Open(addin, id, [&](HWND dialog, vchost::Script& script) {
        script.Then([dialog, ending] {
          // Posted, not sent, so that it passes through the dialog's message loop, which is what
          // turns the Escape key into an IDCANCEL command.
          PostMessageA(ending.control != 0 ? GetDlgItem(dialog, ending.control) : dialog, ending.message,
                       ending.wParam, 0);
          return true;
        });
        // Keeps Open from adding its own Cancel, which could end the dialog in place of the
        // message under test.
        return false;
      });
      test.Expect(opening.shown && !opening.timedOut, "the dialog did not end");
      test.Expect(opening.result == ending.result, "result %d", opening.result);
    }
  }

  // Each of these must leave the dialog open and as it was.
  struct Inert {
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  // The WM_SIZE row claims a client area of 100 by 50; a dialog that laid out its controls on that
  // message would move the text box.
  const std::vector<Inert> inert = {
      {"IDOK", WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0},
      {"another command id", WM_COMMAND, MAKEWPARAM(999, 0), 0},
      {"a text box notification", WM_COMMAND, MAKEWPARAM(4001, EN_CHANGE), 0},
      {"WM_SIZE", WM_SIZE, SIZE_RESTORED, MAKELPARAM(100, 50)},
  };
  for (const Inert& message : inert) {
    check::Case test(std::string(message.name) + " changes nothing");
    RECT before = {}, after = {};
    bool open = false;
    std::string textBefore, textAfter;
    const fixture::Opening opening = fixture::Open(addin, 1, [&](HWND dialog, vchost::Script& script) {
      HWND box = GetDlgItem(dialog, fixture::kPrototypes);
      GetWindowRect(box, &before);
      textBefore = vchost::WindowText(box);
      SendMessageA(dialog, message.message, message.wParam, message.lParam);
      // Checked in a later step because EndDialog only marks the dialog, which closes once its
      // loop runs again. `dialog` and `box` are copied, as they are gone when this step runs; the
      // rest outlives Open.
      script.Then([&, dialog, box] {
        open = IsWindow(dialog) && IsWindowVisible(dialog);
        GetWindowRect(box, &after);
        textAfter = vchost::WindowText(box);
        vchost::PressButton(dialog, IDCANCEL);
        return true;
      });
      return false;
    });
    test.Expect(open, "the dialog closed");
    test.Expect(EqualRect(&before, &after) != FALSE, "the text box moved");
    test.ExpectText(textAfter, textBefore, "text box");
    test.Expect(opening.result == 1, "result %d", opening.result);
  }
}

// A dialog that cannot be created: DialogBoxParamA's answer comes back.
void CheckNoOwner(const vchost::AddIn& addin) {
  // Leaves the add-in holding a destroyed window, so a check that opens the dialog afterwards
  // would have to load it again first.
  check::Case test("the host window is gone");
  HWND gone = nullptr;
  {
    vchost::MainWindow host;
    addin.Main(host.hwnd(), vchost::kAddInLoad);
    gone = host.hwnd();
  }
  test.Expect(!IsWindow(gone), "the window still exists");
  const int result = addin.Command(1);
  // DialogBoxParamA returns 0 for an invalid owner window and -1 for other failures; either may
  // come back.
  test.Expect(result == 0 || result == -1, "AddInCommand returned %d", result);
}

}  // namespace

int main(int argc, char** argv) {
  if (!fixture::Start(argc, argv)) return 2;
  vchost::AddIn addin(fixture::AddInPath());
  // No main window is passed, so this sends no ADDIN_LOAD, which the first check depends on.
  if (!fixture::Loaded(addin)) return 1;
  CheckCommandBeforeLoad(addin);
  CheckLoad(addin);
  CheckUnload(addin);
  CheckHostWindow(addin);
  CheckCommandIds(addin);
  vchost::MainWindow main;
  CheckResults(addin, main);
  CheckNoOwner(addin);
  // Each case is counted by its destructor, and all of them were locals of checks that have
  // returned, so the totals are complete.
  return check::Finish();
}
