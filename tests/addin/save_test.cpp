// "Save as...": the save-file dialog and its prompts answered as a user
// would, and the chosen file checked byte for byte afterwards.
#include <string>
#include <vector>

#include "addin_fixture.h"
#include "check.h"

namespace {

using fixture::Answer;
using fixture::AnswerPrompts;
using fixture::SaveAs;
using fixture::SaveRun;

std::string TempFolder() {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  std::string folder = std::string(temp) + "declex-save-test";
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder + "\\";
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void Remove(const std::string& path) {
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(path.c_str());
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

std::string Contents(const std::string& path) {
  std::string bytes;
  if (!vchost::ReadFileBytes(path, bytes)) return "<no file>";
  return bytes;
}

// One opening of the dialog with the saves that `plan` lays out; `current`
// points at the run in progress for the prompt answerer.
struct Session {
  vchost::Script script;
  SaveRun* current = nullptr;
  HWND dialog = nullptr;
  int result = -2;
};

// Opens the dialog over `document`, runs `plan(session)` once it shows (the
// plan adds steps), then presses "Cancel".
void RunSession(const vchost::AddIn& addin, vchost::MainWindow& main, vchost::Document& document,
                const std::function<void(Session&)>& plan, Session& session) {
  main.activeDocument = document.hwnd();
  AnswerPrompts(session.script, session.current);
  session.script.Then([&] {
    session.dialog = vchost::FindDialog("Functions");
    if (session.dialog == nullptr) return false;
    plan(session);
    session.script.Then([&] {
      vchost::PressButton(session.dialog, IDCANCEL);
      return true;
    });
    return true;
  });
  session.result = session.script.Run([&] { return addin.Command(1); });
}

// A step that makes `run` the one the prompt answerer counts into.
vchost::Script::Step Track(Session& session, SaveRun& run) {
  return [&session, &run] {
    session.current = &run;
    return true;
  };
}

// One opening with one press of "Save as..." that confirms `path`.
void SaveOnce(const vchost::AddIn& addin, vchost::MainWindow& main, vchost::Document& document,
              const std::string& path, Session& session, SaveRun& run) {
  RunSession(addin, main, document, [&](Session& s) {
    s.script.Then(Track(s, run));
    SaveAs(s.script, s.dialog, path, Answer::kSave, run);
  }, session);
}

void SetBoxText(HWND dialog, const char* text) {
  SendDlgItemMessageA(dialog, fixture::kPrototypes, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

void CheckSaves(const vchost::AddIn& addin, vchost::MainWindow& main) {
  const std::string folder = TempFolder();
  vchost::Document document("int add(int a, int b)\r\n{\r\n  return a + b;\r\n}\r\n"
                            "void hello(void) { puts(\"hi\"); }\r\n");
  const std::string listing = fixture::CoreListing(document.text);

  {
    check::Case test("the listing saved as it stands, into a new file");
    const std::string path = folder + "listing.h";
    Remove(path);
    Session session;
    SaveRun run;
    SaveOnce(addin, main, document, path, session, run);
    test.Expect(run.done && !session.script.timedOut(), "the save did not finish");
    test.Expect(run.initialName.empty(), "the file-name box began with %s", CNotation(run.initialName).c_str());
    test.Expect(run.errors == 0 && run.prompts == 0, "%d error boxes, %d prompts", run.errors, run.prompts);
    test.ExpectText(Contents(path), listing, "file");
    test.Expect(session.result == 1, "result %d after the save", session.result);
  }

  {
    check::Case test("the user's edits, then a second, shorter save over the first");
    const std::string path = folder + "edited.h";
    Remove(path);
    std::string afterEdit;
    Session session;
    SaveRun first, second;
    RunSession(addin, main, document, [&](Session& s) {
      s.script.Then([&] {
        HWND box = GetDlgItem(s.dialog, fixture::kPrototypes);
        const auto end = static_cast<WPARAM>(listing.size());
        SendMessageA(box, EM_SETSEL, end, static_cast<LPARAM>(end));
        SendMessageA(box, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("/* typed */\r\nint extra(void);\r\n"));
        afterEdit = vchost::WindowText(box);
        return true;
      });
      s.script.Then(Track(s, first));
      SaveAs(s.script, s.dialog, path, Answer::kSave, first);
      s.script.Then([&] {
        test.ExpectText(Contents(path), afterEdit, "file after the first save");
        SetBoxText(s.dialog, "short\r\n");
        return true;
      });
      s.script.Then(Track(s, second));
      SaveAs(s.script, s.dialog, path, Answer::kSave, second);
    }, session);
    test.Expect(first.done && second.done, "the saves did not finish");
    test.ExpectText(afterEdit, listing + "/* typed */\r\nint extra(void);\r\n", "text box after typing");
    test.Expect(second.initialName.empty(), "the second file-name box began with %s",
                CNotation(second.initialName).c_str());
    test.Expect(first.prompts == 0 && second.prompts == 1, "prompts %d and %d", first.prompts, second.prompts);
    test.Expect(first.errors + second.errors == 0, "%d error boxes", first.errors + second.errors);
    test.ExpectText(Contents(path), "short\r\n", "file after the second save");
  }

  {
    check::Case test("a name without an extension gets .h");
    const std::string path = folder + "plain";
    Remove(path + ".h");
    Session session;
    SaveRun run;
    SaveOnce(addin, main, document, path, session, run);
    test.ExpectText(Contents(path + ".h"), listing, "plain.h");
    test.Expect(!Exists(path), "a file without the extension was written");
  }

  {
    check::Case test("cancel in the save-file dialog");
    const std::string path = folder + "cancelled.h";
    Remove(path);
    WriteBytes(folder + "kept.h", "old bytes\r\n");
    Session session;
    SaveRun run, again;
    RunSession(addin, main, document, [&](Session& s) {
      s.script.Then(Track(s, run));
      SaveAs(s.script, s.dialog, path, Answer::kCancel, run);
      s.script.Then(Track(s, again));
      SaveAs(s.script, s.dialog, folder + "kept.h", Answer::kCancel, again);
    }, session);
    test.Expect(run.done && again.done, "the dialog did not come back");
    test.Expect(!Exists(path), "a file was created");
    test.ExpectText(Contents(folder + "kept.h"), "old bytes\r\n", "existing file");
    test.Expect(run.errors + again.errors == 0 && again.prompts == 0, "%d error boxes, %d prompts",
                run.errors + again.errors, again.prompts);
    test.Expect(session.result == 1, "result %d", session.result);
  }

  // Failed saves show the error box and leave the chosen file as it was.
  struct FailureRow {
    const char* name;
    const char* boxText;     // nullptr keeps the listing
    bool fileExists;
    bool readOnly;
    bool locked;
  };
  const std::vector<FailureRow> rows = {
      {"an empty text box, a new file", "", false, false, false},
      {"an empty text box, an existing file", "", true, false, false},
      {"a read-only file", nullptr, true, true, false},
      {"a file another program holds open", nullptr, true, false, true},
  };
  int index = 0;
  for (const FailureRow& row : rows) {
    const std::string path = folder + "failure" + std::to_string(++index) + ".h";
    Remove(path);
    const std::string old = "old bytes\r\n";
    if (row.fileExists) WriteBytes(path, old);
    if (row.readOnly) {
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
      // Wine keeps the attribute in the file's mode bits, which do not bind root.
      HANDLE probe = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        std::printf("SKIP %s: read-only files can be written here\n", row.name);
        Remove(path);
        continue;
      }
    }
    check::Case test(row.name);
    HANDLE holder = INVALID_HANDLE_VALUE;
    if (row.locked)
      holder = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

    Session session;
    SaveRun run;
    RunSession(addin, main, document, [&](Session& s) {
      if (row.boxText != nullptr) {
        s.script.Then([&] {
          SetBoxText(s.dialog, row.boxText);
          return true;
        });
      }
      s.script.Then(Track(s, run));
      SaveAs(s.script, s.dialog, path, Answer::kSave, run);
    }, session);

    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    test.Expect(run.done, "the save did not finish");
    test.Expect(run.errors == 1, "%d error boxes", run.errors);
    if (row.fileExists) {
      test.ExpectText(Contents(path), old, "file");
    } else {
      test.Expect(!Exists(path), "a file was created");
    }
    test.Expect(session.result == 1, "result %d", session.result);
    Remove(path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!fixture::Start(argc, argv)) return 2;
  vchost::AddIn addin(fixture::AddInPath());
  vchost::MainWindow main;
  if (!addin.loaded() || addin.Main(main.hwnd(), vchost::kAddInLoad) == 0) {
    std::printf("FAIL cannot load %s\n", fixture::AddInPath().c_str());
    return 1;
  }
  CheckSaves(addin, main);
  return check::Finish();
}
