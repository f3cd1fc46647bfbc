// The add-in over a long session: loaded and unloaded 1,000 times, the
// dialog opened and closed 200 times, the listing saved 100 times, with the
// process's GDI and USER objects, handles and private memory read before
// and after each run. Prints the figures; fails when any grows past a small
// fixed margin.
#include <string>
#include <vector>

#include "addin_fixture.h"
#include "check.h"
#include "save_dialog.h"

namespace {

// Measures whether repeated use of the add-in makes the process grow. Each soak warms up, takes a
// snapshot of process-wide usage, repeats its operation, takes a second snapshot and passes both
// to a common report that prints them and checks the differences. Whatever is alive at both
// snapshots cancels out, so the two must be taken in the same state. Wrong results are only
// counted inside the loops and checked once afterwards. The save soak first measures the
// platform's own handle growth, which widens its limit.
constexpr int kLoads = 1000;
constexpr int kOpenings = 200;
constexpr int kSaves = 100;

// What a run may leave behind: a few objects that the platform caches on
// first use, and heap that fragmentation keeps.
constexpr long long kObjectMargin = 8;
// The margin covers a whole run, not one pass: a leak of 66 bytes per load comes to 66,000 bytes
// over 1,000 loads and already exceeds these 65,536.
constexpr long long kHeapMargin = 64 * 1024;
constexpr long long kMemoryMargin = 4 * 1024 * 1024;

struct Usage {
  DWORD gdi = 0;   // GetGuiResources, which Wine answers with 0
  DWORD user = 0;
  // Must stay a long that starts at 0: the window callbacks increment it through a long pointer
  // carried in their LPARAM.
  long windows = 0;
  long handles = 0;
  long long heapBytes = 0;     // blocks in use on every heap of the process
  long long privateBytes = 0;  // committed private pages
};

// Returns TRUE for foreign windows too, because FALSE would end the enumeration early.
BOOL CALLBACK CountWindow(HWND hwnd, LPARAM lParam) {
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  if (process == GetCurrentProcessId()) ++*reinterpret_cast<long*>(lParam);
  return TRUE;
}

// EnumWindows reports top-level windows only, so the controls inside this process's windows are
// added here. EnumChildWindows already descends to grandchildren, so CountWindow must not recurse
// or they would be counted twice.
BOOL CALLBACK CountTopLevel(HWND hwnd, LPARAM lParam) {
  CountWindow(hwnd, lParam);
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  if (process == GetCurrentProcessId()) EnumChildWindows(hwnd, CountWindow, lParam);
  return TRUE;
}

// Kernel handles are small multiples of 4; the process's own are the ones
// that answer.
long CountHandles() {
  long count = 0;
  // Tries 4, 8 and so on up to 0xFFFC. Handle values from 0x10000 upwards are not counted.
  for (UINT_PTR value = 4; value < 0x10000; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

long long HeapBytesInUse() {
  HANDLE heaps[64];
  const DWORD count = GetProcessHeaps(64, heaps);
  long long total = 0;
  for (DWORD i = 0; i < count && i < 64; ++i) {
    // The lock keeps other threads from changing the heap during the walk. A heap that cannot be
    // locked adds nothing to the total.
    if (!HeapLock(heaps[i])) continue;
    // HeapWalk starts at the first block only when the entry's lpData is null, hence the zeroed
    // entry for each heap.
    PROCESS_HEAP_ENTRY entry = {};
    while (HeapWalk(heaps[i], &entry))
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
    HeapUnlock(heaps[i]);
  }
  return total;
}

long long CommittedPrivateBytes() {
  long long total = 0;
  MEMORY_BASIC_INFORMATION region = {};
  // Steps from region to region, each starting where the last one ended, until VirtualQuery fails
  // beyond the addresses a process can use.
  for (const char* address = nullptr;
       VirtualQuery(address, &region, sizeof region) == sizeof region;
       address = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    // Leaves out memory that is merely reserved, as well as loaded modules and mapped files.
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += static_cast<long long>(region.RegionSize);
    // A region of size zero would leave the address where it is and the loop would never end.
    if (region.RegionSize == 0) break;
  }
  return total;
}

Usage Measure() {
  Usage usage;
  HANDLE process = GetCurrentProcess();
  usage.gdi = GetGuiResources(process, GR_GDIOBJECTS);
  usage.user = GetGuiResources(process, GR_USEROBJECTS);
  EnumWindows(CountTopLevel, reinterpret_cast<LPARAM>(&usage.windows));
  usage.handles = CountHandles();
  usage.heapBytes = HeapBytesInUse();
  usage.privateBytes = CommittedPrivateBytes();
  return usage;
}

// `platformHandles`: what the platform itself keeps over the run, measured
// without the add-in.
void Report(check::Case& test, const char* what, const Usage& before, const Usage& after,
            long long platformHandles = 0) {
  // Printed before the checks, so the figures appear for passing runs too.
  std::printf("%s\n  GDI objects %lu -> %lu, USER objects %lu -> %lu%s\n"
              "  windows %ld -> %ld, kernel handles %ld -> %ld\n"
              "  heap in use %.1f -> %.1f KiB, committed private memory %.2f -> %.2f MiB\n",
              what, before.gdi, after.gdi, before.user, after.user,
              before.gdi == 0 && before.user == 0 ? " (not counted by this platform)" : "", before.windows,
              after.windows, before.handles, after.handles, static_cast<double>(before.heapBytes) / 1024.0,
              static_cast<double>(after.heapBytes) / 1024.0, static_cast<double>(before.privateBytes) / 1048576.0,
              static_cast<double>(after.privateBytes) / 1048576.0);
  std::fflush(stdout);
  // The parameters widen the DWORD counts before subtracting, so a drop from 10 to 7 gives -3,
  // which passes, rather than a huge unsigned number.
  auto grown = [](long long from, long long to) { return to - from; };
  test.Expect(grown(before.gdi, after.gdi) <= kObjectMargin, "GDI objects grew by %lld", grown(before.gdi, after.gdi));
  test.Expect(grown(before.user, after.user) <= kObjectMargin, "USER objects grew by %lld",
              grown(before.user, after.user));
  // No margin here: a single window left behind fails the run.
  test.Expect(grown(before.windows, after.windows) <= 0, "windows grew by %lld", grown(before.windows, after.windows));
  test.Expect(grown(before.handles, after.handles) <= kObjectMargin + platformHandles,
              "handles grew by %lld, %lld of them the platform's", grown(before.handles, after.handles), platformHandles);
  test.Expect(grown(before.heapBytes, after.heapBytes) <= kHeapMargin, "heap in use grew by %lld bytes",
              grown(before.heapBytes, after.heapBytes));
  test.Expect(grown(before.privateBytes, after.privateBytes) <= kMemoryMargin, "private memory grew by %lld bytes",
              grown(before.privateBytes, after.privateBytes));
}

void SoakLoads(vchost::MainWindow& main) {
  check::Case test("load and unload");
  auto cycle = [&](int times) {
    int failures = 0;
    for (int i = 0; i < times; ++i) {
      // Destroyed at the end of each pass, so no instance from this loop is alive when Measure
      // runs.
      vchost::AddIn addin(fixture::AddInPath());
      // Emptied on each pass, so that records gathered over 1,000 passes do not count as heap
      // growth.
      main.commands.clear();
      main.removed.clear();
      vchost::RequestLog().clear();
      // Stops at the first failure: unloading is not tried unless loading returned 1.
      if (!addin.loaded() || addin.Main(main.hwnd(), vchost::kAddInLoad) != 1 ||
          addin.Main(main.hwnd(), vchost::kAddInUnload) != 1)
        ++failures;
    }
    return failures;
  };
  cycle(20);  // the platform's first-use caches
  const Usage before = Measure();
  const int failures = cycle(kLoads);
  const Usage after = Measure();
  test.Expect(failures == 0, "%d of %d cycles failed", failures, kLoads);
  Report(test, "1000 loads and unloads", before, after);
}

void SoakOpenings(const vchost::AddIn& addin, vchost::MainWindow& main) {
  check::Case test("open and close the dialog");
  vchost::Document document(fixture::GenerateSource(400));
  main.activeDocument = document.hwnd();
  const std::string listing = fixture::CoreListing(document.text);

  // Both commands, both ways of closing; every opening must show the listing.
  int wrong = 0;
  auto cycle = [&](int times) {
    for (int i = 0; i < times; ++i) {
      // The command alternates on each pass and the way of closing on every second one, so four
      // passes cover all combinations: 1 and 2 with Cancel, then 1 and 2 with the close box. The 8
      // warm-up passes cover each twice, the 200 measured ones 50 times.
      const int id = 1 + i % 2;
      const bool closeBox = (i / 2) % 2 == 1;
      const fixture::Opening opening = fixture::Open(addin, id, [&](HWND dialog, vchost::Script& script) {
        script.Then([dialog, closeBox] {
          // Posted rather than sent, so this step returns before the dialog handles the message.
          PostMessageA(dialog, closeBox ? WM_CLOSE : WM_COMMAND, closeBox ? 0 : IDCANCEL, 0);
          return true;
        });
        return false;
      });
      vchost::RequestLog().clear();
      // Cancel must give result 1 and the close box 0. Warm-up openings count as well.
      if (opening.text != listing || opening.result != (closeBox ? 0 : 1) || opening.timedOut) ++wrong;
    }
  };
  cycle(8);
  const Usage before = Measure();
  cycle(kOpenings);
  const Usage after = Measure();
  test.Expect(wrong == 0, "%d openings went wrong", wrong);
  Report(test, "200 openings", before, after);
}

// Wine's save-file dialog keeps a handle each time a name is confirmed in it.
// Measured here without the add-in, so that only what the add-in keeps
// counts against it.
long long PlatformHandlesPerSave(const std::string& path) {
  constexpr int kWarmUp = 2;
  constexpr int kTimes = 10;
  long before = 0;
  for (int i = 0; i < kWarmUp + kTimes; ++i) {
    // Taken at the start of the third pass, so the two warm-up passes are excluded and exactly ten
    // are measured.
    if (i == kWarmUp) before = CountHandles();
    char name[kSaveFileNameSize] = {};
    vchost::Script script;
    script.Then([&path] {
      HWND save = vchost::FindSaveDialog();
      if (save == nullptr) return false;
      SetDlgItemTextA(save, fixture::kFileNameBox, path.c_str());
      vchost::PressButton(save, IDOK);
      return true;
    });
    fixture::SaveRun run;
    fixture::SaveRun* current = &run;
    fixture::AnswerPrompts(script, current);
    OPENFILENAMEA record = SaveDialogRecord(nullptr, name);
    script.Run([&record] { return GetSaveFileNameA(&record); });
  }
  const long kept = CountHandles() - before;
  // Rounds up, so that a partial handle per save still widens the limit: 10 kept gives 1, 11 gives
  // (11 + 9) / 10 = 2. No growth, or a drop, gives 0.
  return kept > 0 ? (kept + kTimes - 1) / kTimes : 0;
}

void SoakSaves(const vchost::AddIn& addin, vchost::MainWindow& main) {
  check::Case test("save");
  vchost::Document document(fixture::GenerateSource(400));
  main.activeDocument = document.hwnd();
  const std::string listing = fixture::CoreListing(document.text);
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string path = std::string(temp) + "declex-soak.h";
  DeleteFileA(path.c_str());
  const long long perSave = PlatformHandlesPerSave(path);
  std::printf("the save-file dialog alone keeps %lld handle(s) per confirmed name\n", perSave);

  vchost::Script script(600000);
  fixture::SaveRun* current = nullptr;
  fixture::AnswerPrompts(script, current);
  // Five warm-up saves and the measured ones. Sized once and never resized, since the steps keep
  // using its elements by reference.
  std::vector<fixture::SaveRun> runs(5 + kSaves);
  Usage before, after;
  int wrongFiles = 0;
  script.Then([&] {
    HWND dialog = vchost::FindDialog("Functions");
    if (dialog == nullptr) return false;
    // Only queues the steps; they run after this lambda has returned. That is why i and dialog,
    // which are local to it, are captured by value below.
    for (std::size_t i = 0; i < runs.size(); ++i) {
      // Queued ahead of the sixth save, so the first snapshot follows the warm-up saves.
      if (i == 5) script.Then([&] {
        before = Measure();
        return true;
      });
      script.Then([&, i] {
        current = &runs[i];
        return true;
      });
      fixture::SaveAs(script, dialog, path, fixture::Answer::kSave, runs[i]);
      script.Then([&] {
        std::string bytes;
        if (!vchost::ReadFileBytes(path, bytes) || bytes != listing) ++wrongFiles;
        return true;
      });
    }
    script.Then([&, dialog] {
      // Taken while the dialog is still open, as the first snapshot was; after Cancel its windows
      // would be missing from one side only.
      after = Measure();
      vchost::PressButton(dialog, IDCANCEL);
      return true;
    });
    return true;
  });
  const int result = script.Run([&] { return addin.Command(1); });
  int errors = 0, done = 0;
  for (const fixture::SaveRun& run : runs) {
    errors += run.errors;
    done += run.done ? 1 : 0;
  }
  test.Expect(!script.timedOut() && result == 1, "the dialog ended with %d%s", result,
              script.timedOut() ? " after a timeout" : "");
  test.Expect(done == static_cast<int>(runs.size()) && errors == 0 && wrongFiles == 0,
              "%d saves done, %d error boxes, %d wrong files", done, errors, wrongFiles);
  // With one handle per save from the platform, the limit on handle growth becomes 8 + 100 = 108.
  Report(test, "100 saves", before, after, perSave * kSaves);
  DeleteFileA(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (!fixture::Start(argc, argv)) return 2;
  // The IDE keeps the common dialogs loaded. Under Wine every fresh load of
  // comdlg32 keeps a handle of its own, which would show as the add-in's.
  LoadLibraryA("comdlg32.dll");
  vchost::MainWindow main;
  // Runs before the add-in object below exists, so that no other instance is alive during the load
  // cycles.
  SoakLoads(main);
  vchost::AddIn addin(fixture::AddInPath());
  if (!fixture::Loaded(addin, &main)) return 1;
  SoakOpenings(addin, main);
  SoakSaves(addin, main);
  return check::Finish();
}
