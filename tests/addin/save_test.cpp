// "Save as...": the save-file dialog and its prompts answered as a user
// would, and the chosen file checked byte for byte afterwards.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addin_fixture.h"
#include "check.h"
#include "file_in_place.h"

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

// Wine's ReplaceFileA moves the old file aside under a name of its own,
// "rf", one to four hex digits, ".tmp", which it makes first and leaves
// behind when the move fails (a file held open, a read-only one). Not the
// add-in's to clean up.
bool IsWinesReplaceLeftover(const char* name) {
  const std::size_t length = std::strlen(name);
  if (length < 8 || length > 10 || std::strncmp(name, "rf", 2) != 0 || std::strcmp(name + length - 4, ".tmp") != 0)
    return false;
  for (std::size_t i = 2; i < length - 4; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// The names in `folder` (which ends in a backslash), sorted, for a check
// that a save left nothing of its own behind.
std::string Listing(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (std::strcmp(found.cFileName, ".") == 0 || std::strcmp(found.cFileName, "..") == 0) continue;
      if (IsWinesReplaceLeftover(found.cFileName)) {
        std::printf("NOTE %s%s: left by the platform's ReplaceFileA, removed\n", folder.c_str(), found.cFileName);
        DeleteFileA((folder + found.cFileName).c_str());
        continue;
      }
      names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

// Whether this platform's replace, as the add-in calls it, refuses a
// read-only file. Wine keeps the attribute in the file's mode bits, which do
// not bind root; its ReplaceFileA checks the attribute itself, its
// MoveFileExA does not.
bool ReadOnlyBinds(const std::string& folder) {
  const std::string target = folder + "probe-read-only", replacement = folder + "probe-replacement";
  WriteBytes(target, "old");
  WriteBytes(replacement, "new");
  SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY);
  const auto replace = reinterpret_cast<ReplaceFileProc>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "ReplaceFileA")));
  const bool refused =
      replace != nullptr
          ? !replace(target.c_str(), replacement.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
          : !MoveFileExA(replacement.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
  Remove(target);
  Remove(replacement);
  return refused;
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

  // Failed saves show the error box and leave the chosen file as it was,
  // with nothing else in the folder.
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
  const bool readOnlyBinds = ReadOnlyBinds(folder);
  const std::string before = Listing(folder);
  int index = 0;
  for (const FailureRow& row : rows) {
    const std::string path = folder + "failure" + std::to_string(++index) + ".h";
    Remove(path);
    if (row.readOnly && !readOnlyBinds) {
      std::printf("SKIP %s: read-only files can be replaced here\n", row.name);
      continue;
    }
    const std::string old = "old bytes\r\n";
    if (row.fileExists) WriteBytes(path, old);
    if (row.readOnly) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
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
    if (row.readOnly)
      test.Expect(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, "the file is no longer read-only");
    Remove(path);
    test.ExpectText(Listing(folder), before, "the folder afterwards");
    test.Expect(session.result == 1, "result %d", session.result);
  }

  {
    check::Case test("a second save over a file made read-only after the first");
    const std::string path = folder + "second-read-only.h";
    Remove(path);
    Session session;
    SaveRun first, second;
    if (!readOnlyBinds) std::printf("SKIP the second save over it: read-only files can be replaced here\n");
    RunSession(addin, main, document, [&](Session& s) {
      s.script.Then(Track(s, first));
      SaveAs(s.script, s.dialog, path, Answer::kSave, first);
      s.script.Then([&] {
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
        SetBoxText(s.dialog, "changed\r\n");
        return true;
      });
      if (readOnlyBinds) {
        s.script.Then(Track(s, second));
        SaveAs(s.script, s.dialog, path, Answer::kSave, second);
      }
    }, session);
    test.Expect(first.done && first.errors == 0, "the first save: done %d, %d error boxes", first.done, first.errors);
    if (readOnlyBinds) {
      test.Expect(second.done && second.errors == 1, "the second save: done %d, %d error boxes", second.done,
                  second.errors);
      test.ExpectText(Contents(path), listing, "file after the second save");
      test.Expect(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, "the file is no longer read-only");
    }
    Remove(path);
    test.ExpectText(Listing(folder), before, "the folder afterwards");
  }

  {
    check::Case test("a name too long for the file-name buffer");
    // Folders that exist, so that only the length is wrong. (Wine's own
    // dialog crashes on paths some 10 characters longer.)
    std::string deep = folder;
    while (deep.size() < 220) {
      deep += std::string(40, 'd') + "\\";
      CreateDirectoryA(deep.c_str(), nullptr);
    }
    const std::string path = deep + std::string(262 - deep.size() - 2, 'n') + ".h";
    Session session;
    SaveRun run;
    SaveOnce(addin, main, document, path, session, run);
    test.Expect(path.size() == 262, "a path of %zu characters", path.size());
    test.Expect(run.done, "the save did not finish");
    test.Expect(run.errors == 1, "%d error boxes", run.errors);
    test.ExpectText(Listing(deep), "", "the folder afterwards");
    test.Expect(session.result == 1, "result %d", session.result);
  }
}

// A save that runs out of room after `room` bytes (`how`): the old file
// keeps its bytes, a new one is not made, and no temporary file is left.
void CheckWriteCutShort(const vchost::AddIn& addin, vchost::MainWindow& main, const std::string& folder,
                        unsigned long long room, const std::string& how) {
  vchost::Document document("int f(void) { return 0; }\r\n");
  std::string large;
  while (large.size() < 4 * room) large += "int a_rather_long_prototype_line(int first, int second);\r\n";

  struct Row {
    std::string name;
    bool fileExists;
  };
  for (const Row& row : {Row{how + ", an existing file", true}, Row{how + ", a new file", false}}) {
    check::Case test(row.name);
    const std::string path = folder + "full.h";
    Remove(path);
    if (row.fileExists) WriteBytes(path, "old bytes\r\n");
    Session session;
    SaveRun run;
    RunSession(addin, main, document, [&](Session& s) {
      s.script.Then([&] {
        SetBoxText(s.dialog, large.c_str());
        return true;
      });
      s.script.Then(Track(s, run));
      SaveAs(s.script, s.dialog, path, Answer::kSave, run);
    }, session);
    test.Expect(run.done, "the save did not finish");
    test.Expect(run.errors == 1, "%d error boxes", run.errors);
    test.ExpectText(Contents(path), row.fileExists ? "old bytes\r\n" : "<no file>", "file");
    test.ExpectText(Listing(folder), row.fileExists ? "full.h" : "", "the folder afterwards");
    Remove(path);
  }
}

// On a file system of a few KiB.
void CheckFullDisk(const vchost::AddIn& addin, vchost::MainWindow& main, const std::string& folder) {
  ULARGE_INTEGER available = {}, total = {};
  if (folder.empty() || !GetDiskFreeSpaceExA(folder.c_str(), &available, &total, nullptr) ||
      total.QuadPart > 1024 * 1024) {
    std::printf("SKIP a save onto a full disk: no small file system at %s\n", folder.c_str());
    return;
  }
  CheckWriteCutShort(addin, main, folder, total.QuadPart, "a full disk");
}

// Each way of putting the new file in place, the system's and the ones for
// systems without ReplaceFileA or MoveFileExA, on real files.
BOOL WINAPI MoveFileExMissing(LPCSTR, LPCSTR, DWORD) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}

void CheckPutInPlace() {
  const std::string folder = TempFolder() + "in-place\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string path = folder + "file.h", temporary = folder + "file.tmp";
  struct CallsRow {
    const char* name;
    ReplaceCalls calls;
  };
  const ReplaceCalls system = SystemReplaceCalls();
  const std::vector<CallsRow> callRows = {
      {"ReplaceFileA", system},
      {"MoveFileExA", {nullptr, system.moveFileEx}},
      {"delete and rename, MoveFileExA not implemented", {nullptr, MoveFileExMissing}},
      {"delete and rename", {nullptr, nullptr}},
  };
  enum class Target { kAbsent, kExisting, kHeldOpen };
  for (const CallsRow& calls : callRows) {
    for (Target target : {Target::kAbsent, Target::kExisting, Target::kHeldOpen}) {
      const char* what = target == Target::kAbsent ? "no file yet" : target == Target::kExisting ? "an existing file"
                                                                                                 : "a file held open";
      check::Case test(std::string("in place by ") + calls.name + ", " + what);
      Remove(path);
      if (target != Target::kAbsent) WriteBytes(path, "old");
      WriteBytes(temporary, "new");
      HANDLE holder = INVALID_HANDLE_VALUE;
      if (target == Target::kHeldOpen)
        holder = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      const bool placed = PutInPlace(temporary.c_str(), path.c_str(), calls.calls);
      if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
      const bool expected = target != Target::kHeldOpen;
      test.Expect(placed == expected, "PutInPlace returned %d", placed);
      test.ExpectText(Contents(path), target == Target::kAbsent ? "new" : expected ? "new" : "old", "file");
      test.ExpectText(Listing(folder), "file.h", "the folder afterwards");
    }
  }
  Remove(path);
  Remove(temporary);
}
// The value of `--name VALUE` after the add-in's path, or an empty text.
std::string Option(int argc, char** argv, const char* name) {
  for (int i = 2; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return std::string();
}

// --small-folder DIR: a folder on a small file system, as a Unix path.
std::string SmallFolder(int argc, char** argv) {
  const std::string unixPath = Option(argc, argv, "--small-folder");
  if (unixPath.empty()) return unixPath;
  std::string folder = "Z:" + unixPath + "\\";
  std::replace(folder.begin(), folder.end(), '/', '\\');
  return folder;
}

}  // namespace

int main(int argc, char** argv) {
  if (!fixture::Start(argc, argv)) return 2;
  vchost::AddIn addin(fixture::AddInPath());
  vchost::MainWindow main;
  if (!fixture::Loaded(addin, &main)) return 1;
  // --size-limit KIB: this process may write no file past KIB KiB (ulimit -f),
  // and checks only that.
  const std::string limit = Option(argc, argv, "--size-limit");
  if (!limit.empty()) {
    const std::string folder = TempFolder() + "size-limit\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    // What an earlier run, ended half way, may have left.
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*.tmp").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do Remove(folder + found.cFileName);
      while (FindNextFileA(search, &found));
      FindClose(search);
    }
    CheckWriteCutShort(addin, main, folder, std::strtoull(limit.c_str(), nullptr, 10) * 1024,
                       "a file size limit of " + limit + " KiB");
    return check::Finish();
  }
  CheckSaves(addin, main);
  CheckFullDisk(addin, main, SmallFolder(argc, argv));
  CheckPutInPlace();
  return check::Finish();
}
