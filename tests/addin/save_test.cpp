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

// The names in `folder` (which ends in a backslash), sorted, for a check
// that a save left nothing behind, of its own or of the platform's. (Wine
// lists no symbolic link that points nowhere.)
std::string Listing(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (std::strcmp(found.cFileName, ".") == 0 || std::strcmp(found.cFileName, "..") == 0) continue;
      names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

// A listing as Listing gives it, with `name` among the names.
std::string WithName(const std::string& listing, const std::string& name) {
  std::vector<std::string> names;
  std::size_t from = 0;
  while (from < listing.size()) {
    const std::size_t comma = listing.find(", ", from);
    names.push_back(listing.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    from = comma == std::string::npos ? listing.size() : comma + 2;
  }
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& each : names) joined += (joined.empty() ? "" : ", ") + each;
  return joined;
}

// Whether two names reach one file: a link still points at its file when it
// shares that file's identity, where a file put in the link's place would not.
bool SameFile(const std::string& first, const std::string& second) {
  BY_HANDLE_FILE_INFORMATION info[2];
  const std::string* paths[2] = {&first, &second};
  for (int i = 0; i < 2; ++i) {
    HANDLE file = CreateFileA(paths[i]->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const BOOL known = GetFileInformationByHandle(file, &info[i]);
    CloseHandle(file);
    if (!known) return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

// A folder of exactly `length` characters, its closing backslash included,
// made below `base`.
std::string FolderOfLength(const std::string& base, std::size_t length) {
  std::string folder = base;
  CreateDirectoryA(folder.c_str(), nullptr);
  while (length - folder.size() > 60) {
    folder += std::string(40, 'd') + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
  }
  folder += std::string(length - folder.size() - 1, 'e') + "\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

// Another program's handle on `path`, sharing nothing unless told otherwise.
HANDLE HoldOpen(const std::string& path, DWORD share = 0) {
  return CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  const std::string before = Listing(folder);
  int index = 0;
  for (const FailureRow& row : rows) {
    const std::string path = folder + "failure" + std::to_string(++index) + ".h";
    Remove(path);
    const std::string old = "old bytes\r\n";
    if (row.fileExists) WriteBytes(path, old);
    if (row.readOnly) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    check::Case test(row.name);
    HANDLE holder = INVALID_HANDLE_VALUE;
    if (row.locked) holder = HoldOpen(path);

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
    test.ExpectText(Listing(folder), row.fileExists ? WithName(before, path.substr(folder.size())) : before,
                    "the folder afterwards");
    Remove(path);
    test.Expect(session.result == 1, "result %d", session.result);
  }

  {
    check::Case test("a second save over a file made read-only after the first");
    const std::string path = folder + "second-read-only.h";
    Remove(path);
    Session session;
    SaveRun first, second;
    RunSession(addin, main, document, [&](Session& s) {
      s.script.Then(Track(s, first));
      SaveAs(s.script, s.dialog, path, Answer::kSave, first);
      s.script.Then([&] {
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
        SetBoxText(s.dialog, "changed\r\n");
        return true;
      });
      s.script.Then(Track(s, second));
      SaveAs(s.script, s.dialog, path, Answer::kSave, second);
    }, session);
    test.Expect(first.done && first.errors == 0, "the first save: done %d, %d error boxes", first.done, first.errors);
    test.Expect(second.done && second.errors == 1, "the second save: done %d, %d error boxes", second.done,
                second.errors);
    test.ExpectText(Contents(path), listing, "file after the second save");
    test.Expect(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, "the file is no longer read-only");
    test.ExpectText(Listing(folder), WithName(before, "second-read-only.h"), "the folder afterwards");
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

// What a save through a link may come to. A link that points nowhere either
// has its file made (as on Windows) or fails the save with nothing changed
// (Wine makes no file through it).
enum class Outcome { kSaves, kFails, kEither };

bool Expected(Outcome outcome, bool saved) { return outcome == Outcome::kEither || saved == (outcome == Outcome::kSaves); }

// Saves through symbolic links (`links` holds proj\, whose links point into
// shared\): the file that the link points to takes the text, and the link
// stays a link. A failed save changes neither folder.
void CheckLinkSaves(const vchost::AddIn& addin, vchost::MainWindow& main, const std::string& links) {
  if (links.empty()) {
    std::printf("SKIP the saves through symbolic links: no --link-folder\n");
    return;
  }
  vchost::Document document("int f(void) { return 0; }\r\n");
  const std::string listing = fixture::CoreListing(document.text);
  const std::string proj = links + "proj\\", shared = links + "shared\\";
  struct Row {
    const char* name;
    const char* link;    // in proj
    const char* file;    // in shared, where the link leads
    const char* old;     // its bytes before, or nullptr when it does not exist
    bool readOnly;
    bool held;
    Outcome outcome;
  };
  const std::vector<Row> rows = {
      {"a link to a file in another folder", "api.h", "api.h", "user header\r\n", false, false, Outcome::kSaves},
      {"a link to a missing file", "dangling.h", "missing.h", nullptr, false, false, Outcome::kEither},
      {"a link to a link to a file", "chain.h", "final.h", "first\r\n", false, false, Outcome::kSaves},
      {"a link to a read-only file", "readonly.h", "readonly.h", "kept\r\n", true, false, Outcome::kFails},
      {"a link to a file another program holds open", "held.h", "held.h", "kept\r\n", false, true, Outcome::kFails},
  };
  for (const Row& row : rows) {
    check::Case test(row.name);
    const std::string link = proj + row.link, file = shared + row.file;
    Remove(file);
    if (row.old != nullptr) WriteBytes(file, row.old);
    if (row.readOnly) SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY);
    const std::string projBefore = Listing(proj), sharedBefore = Listing(shared);
    HANDLE holder = row.held ? HoldOpen(file) : INVALID_HANDLE_VALUE;
    Session session;
    SaveRun run;
    SaveOnce(addin, main, document, link, session, run);
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);

    const bool saved = run.errors == 0;
    test.Expect(run.done, "the save did not finish");
    test.Expect(Expected(row.outcome, saved), "%d error boxes", run.errors);
    test.Expect(run.errors <= 1 && run.prompts == (row.old != nullptr ? 1 : 0), "%d error boxes, %d prompts",
                run.errors, run.prompts);
    test.ExpectText(Contents(file), saved ? listing : row.old != nullptr ? row.old : "<no file>", "the file");
    if (saved || row.old != nullptr) test.Expect(SameFile(link, file), "the link no longer leads to the file");
    if (row.readOnly)
      test.Expect(GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_READONLY, "the file is no longer read-only");
    // A link that pointed nowhere shows once its file exists.
    test.ExpectText(Listing(proj), saved ? WithName(projBefore, row.link) : projBefore, "proj afterwards");
    test.ExpectText(Listing(shared), saved ? WithName(sharedBefore, row.file) : sharedBefore, "shared afterwards");
    Remove(file);
  }
}

// Every path that the save-file dialog returns saves, the longest (259
// characters) included, whatever room the folder leaves for a name.
void CheckLongPaths(const vchost::AddIn& addin, vchost::MainWindow& main) {
  vchost::Document document("int f(void) { return 0; }\r\n");
  const std::string listing = fixture::CoreListing(document.text);
  struct Row {
    const char* name;
    std::size_t folderLength;
    const char* file;
    bool exists;
  };
  const std::vector<Row> rows = {
      {"a 259-character path, a new file", 256, "a.h", false},
      {"a 259-character path over an existing file", 256, "b.h", true},
      {"a 259-character path with a name of 11 characters", 248, "abcdefghi.h", false},
      {"a 258-character path in a folder of 250", 250, "abcdef.h", true},
  };
  for (const Row& row : rows) {
    check::Case test(row.name);
    const std::string folder = FolderOfLength(TempFolder() + "long\\", row.folderLength);
    const std::string path = folder + row.file;
    Remove(path);
    if (row.exists) WriteBytes(path, "old bytes\r\n");
    Session session;
    SaveRun run;
    SaveOnce(addin, main, document, path, session, run);
    test.Expect(path.size() == row.folderLength + std::strlen(row.file), "a path of %zu characters", path.size());
    test.Expect(run.done && run.errors == 0 && run.prompts == (row.exists ? 1 : 0), "done %d, %d error boxes, %d prompts",
                run.done, run.errors, run.prompts);
    test.ExpectText(Contents(path), listing, "file");
    test.ExpectText(Listing(folder), row.file, "the folder afterwards");
    Remove(path);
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
// systems without ReplaceFileA or MoveFileExA, on real files and through
// symbolic links (`links`, as CheckLinkSaves has it): whichever is used, the
// file behind a link takes the text and the link stays.
BOOL WINAPI MoveFileExMissing(LPCSTR, LPCSTR, DWORD) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}

void CheckInPlace(const std::string& links) {
  const std::string folder = TempFolder() + "in-place\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string tight = FolderOfLength(TempFolder() + "in-place-long\\", 258);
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
  struct Target {
    const char* name;
    std::string path;  // the name given to the save
    std::string file;  // where the text goes
    bool exists;
    bool held;
    Outcome outcome;
    DWORD share = 0;  // the holder's
    // Only ReplaceFileA puts a file in the place of one that is open; a
    // rename fails, and leaves everything as it was.
    bool replaceFileOnly = false;
  };
  const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  std::vector<Target> targets = {
      {"no file yet", folder + "file.h", folder + "file.h", false, false, Outcome::kSaves},
      {"an existing file", folder + "file.h", folder + "file.h", true, false, Outcome::kSaves},
      {"a file held open", folder + "file.h", folder + "file.h", true, true, Outcome::kFails},
      {"a file held open, shared but for deletion", folder + "file.h", folder + "file.h", true, true, Outcome::kFails,
       FILE_SHARE_READ | FILE_SHARE_WRITE},
      {"a file held open, shared for everything", folder + "file.h", folder + "file.h", true, true, Outcome::kSaves,
       shareAll, true},
      {"a one-character name in a folder of 258 characters", tight + "x", tight + "x", true, false, Outcome::kSaves},
  };
  if (links.empty()) {
    std::printf("SKIP the links in place: no --link-folder\n");
  } else {
    targets.push_back(
        {"a link to a file", links + "proj\\place.h", links + "shared\\place.h", true, false, Outcome::kSaves});
    targets.push_back({"a link to a missing file", links + "proj\\place-missing.h", links + "shared\\place-missing.h",
                       false, false, Outcome::kEither});
    targets.push_back(
        {"a link to a file held open", links + "proj\\place.h", links + "shared\\place.h", true, true, Outcome::kFails});
  }
  for (const CallsRow& calls : callRows) {
    for (const Target& target : targets) {
      check::Case test(std::string("in place by ") + calls.name + ", " + target.name);
      const std::size_t slash = target.file.rfind('\\');
      const std::string fileFolder = target.file.substr(0, slash + 1), name = target.file.substr(slash + 1);
      const std::string pathFolder = target.path.substr(0, target.path.rfind('\\') + 1);
      Remove(target.file);
      if (target.exists) WriteBytes(target.file, "old");
      const std::string before = Listing(fileFolder), pathBefore = Listing(pathFolder);
      HANDLE holder = target.held ? HoldOpen(target.file, target.share) : INVALID_HANDLE_VALUE;
      const bool placed = WriteFileInPlace(target.path.c_str(), "new", 3, calls.calls);
      if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
      const Outcome outcome =
          target.replaceFileOnly && calls.calls.replaceFile == nullptr ? Outcome::kFails : target.outcome;
      test.Expect(Expected(outcome, placed), "WriteFileInPlace returned %d", placed);
      test.ExpectText(Contents(target.file), placed ? "new" : target.exists ? "old" : "<no file>", "file");
      test.ExpectText(Listing(fileFolder), placed ? WithName(before, name) : before, "the folder afterwards");
      if (pathFolder != fileFolder) {
        const std::string link = target.path.substr(pathFolder.size());
        test.ExpectText(Listing(pathFolder), placed ? WithName(pathBefore, link) : pathBefore,
                        "the link's folder afterwards");
        if (placed || target.exists)
          test.Expect(SameFile(target.path, target.file), "the link no longer leads to the file");
      }
    }
  }
  for (const Target& target : targets) Remove(target.file);

  // What no save may write through: each is refused before anything is made,
  // and the link still leads where it did.
  struct Refused {
    const char* name;
    const char* link;
    const char* through;  // what reading through the link gives
  };
  const std::vector<Refused> refused = {
      {"a link to a folder", "folder", "<no file>"},
      {"a link to a device", "device.h", ""},
      {"a link to a pipe", "fifo.h", "<no file>"},
      {"a link to a file whose name is too long for the ANSI calls", "far.h", "old far\n"},
      {"a link into a missing folder", "nowhere.h", "<no file>"},
      {"a loop of links", "loop1.h", "<no file>"},
  };
  for (const Refused& row : links.empty() ? std::vector<Refused>() : refused) {
    check::Case test(std::string("in place refused, ") + row.name);
    const std::string proj = links + "proj\\", shared = links + "shared\\", link = proj + row.link;
    const std::string projBefore = Listing(proj), sharedBefore = Listing(shared);
    test.Expect(!WriteFileInPlace(link.c_str(), "new", 3, system), "the save went through");
    test.ExpectText(Listing(proj), projBefore, "proj afterwards");
    test.ExpectText(Listing(shared), sharedBefore, "shared afterwards");
    if (std::strcmp(row.through, "<no file>") != 0) test.ExpectText(Contents(link), row.through, "through the link");
  }
}

// The value of `--name VALUE` after the add-in's path, or an empty text.
std::string Option(int argc, char** argv, const char* name) {
  for (int i = 2; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return std::string();
}

// A folder that `name` gives as a Unix path (--small-folder DIR: on a small
// file system; --link-folder DIR: the symbolic links), as Wine names it.
std::string UnixFolder(int argc, char** argv, const char* name) {
  const std::string unixPath = Option(argc, argv, name);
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
  const std::string links = UnixFolder(argc, argv, "--link-folder");
  CheckSaves(addin, main);
  CheckLinkSaves(addin, main, links);
  CheckLongPaths(addin, main);
  CheckFullDisk(addin, main, UnixFolder(argc, argv, "--small-folder"));
  CheckInPlace(links);
  return check::Finish();
}
