// vchost: plays the IDE for the add-in. `vchost FILE.c` opens FILE as the
// active document, loads declex.dll and runs its command, so that the real
// dialog appears; the Add-ins menu runs it again until the window is closed. --print writes the text box's contents to standard output
// and closes the dialog; --bench times the dialog's initialisation.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clock.h"
#include "ide.h"

namespace {

const char kUsage[] =
    "Usage: vchost [--addin DLL] [--print [--hold MS]] FILE.c\n"
    "       vchost [--addin DLL] --bench [--runs N] FILE.c\n"
    "Opens FILE.c as the active document, loads the add-in (by default\n"
    "declex.dll beside vchost.exe) and runs its command; the Add-ins menu\n"
    "runs it again until the window is closed.\n"
    "  --print     write the text box's contents to standard output, keep the\n"
    "              dialog up for MS milliseconds (default 0), then press Cancel\n"
    "  --bench     time the command up to the end of the dialog's initialisation,\n"
    "              against one WM_SETTEXT of the same listing; N runs (default 5)\n";

const int kPrototypesId = 4001;

// Keeps the folder with its trailing separator and puts the DLL's name after it:
// "C:\tools\vchost.exe" gives "C:\tools\declex.dll". A path without a separator gives the bare
// name.
std::string AddInBesideHost() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  const auto slash = folder.find_last_of("\\/");
  folder.resize(slash == std::string::npos ? 0 : slash + 1);
  return folder + "declex.dll";
}

struct Options {
  std::string addin;
  std::string file;
  bool print = false;
  bool bench = false;
  DWORD holdMs = 0;
  int runs = 5;
};

// Returns false for an unknown option, a second file or no file at all. An option that needs a
// value but comes last fails its `hasValue` test and falls through to the final branch, so
// "--runs" at the end is refused rather than read past `argv`.
bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--addin" && hasValue) {
      options.addin = argv[++i];
    } else if (arg == "--print") {
      options.print = true;
    } else if (arg == "--hold" && hasValue) {
      options.holdMs = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--bench") {
      options.bench = true;
    } else if (arg == "--runs" && hasValue) {
      // atoi gives 0 for text that is no number, so the lower bound also turns "--runs x" into one
      // run. Median indexes into its values and needs at least one.
      options.runs = std::max(1, std::atoi(argv[++i]));
    } else if (!arg.empty() && arg[0] != '-' && options.file.empty()) {
      options.file = arg;
    } else {
      return false;
    }
  }
  if (options.addin.empty()) options.addin = AddInBesideHost();
  return !options.file.empty();
}

using vchost::Now;

// The moments of one run, seen from the host: hooks on the thread's sent
// messages show where the dialog's initialisation and the text-box fill
// begin and end.
struct Moments {
  // Readings of Now(). Zero means that the moment has not been seen in this run, which the hooks
  // test to keep the first fill.
  double command = 0, initStart = 0, copied = 0, fillStart = 0, fillEnd = 0, initEnd = 0;
};
// Global because a hook procedure gets no context argument; RunBench clears it before each run.
Moments g_moments;

// A control id is unique only within its parent, so the window class is checked too.
bool IsPrototypes(HWND hwnd) { return GetDlgCtrlID(hwnd) == kPrototypesId && vchost::ClassName(hwnd) == "Edit"; }

LRESULT CALLBACK BeforeMessage(int code, WPARAM wParam, LPARAM lParam) {
  const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION) {
    if (message->message == WM_INITDIALOG) g_moments.initStart = Now();
    // Only the first WM_SETTEXT counts: RunBench's step later sends two more to the same box, and
    // they pass through this hook as well.
    if (message->message == WM_SETTEXT && g_moments.fillStart == 0 && IsPrototypes(message->hwnd))
      g_moments.fillStart = Now();
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The counterpart of BeforeMessage: it runs once the window procedure has returned, so its times
// mark the ends of the same two messages.
LRESULT CALLBACK AfterMessage(int code, WPARAM wParam, LPARAM lParam) {
  const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  if (code == HC_ACTION) {
    if (message->message == WM_INITDIALOG) g_moments.initEnd = Now();
    if (message->message == WM_SETTEXT && g_moments.fillEnd == 0 && IsPrototypes(message->hwnd))
      g_moments.fillEnd = Now();
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper of the
// two middle values: 1, 2, 3, 4 gives 3. The values must not be empty.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Each run opens the dialog through the add-in's command while the two hooks and the document's
// callback note the moments; a script step then times the reference fill and closes the dialog.
// Returns 0 when all runs were measured, 1 when a run failed and 2 when a hook could not be set.
int RunBench(const vchost::AddIn& addin, vchost::MainWindow& main, vchost::Document& document, int runs) {
  document.onTextCopied = [] { g_moments.copied = Now(); };
  HHOOK before = SetWindowsHookExA(WH_CALLWNDPROC, BeforeMessage, nullptr, GetCurrentThreadId());
  HHOOK after = SetWindowsHookExA(WH_CALLWNDPROCRET, AfterMessage, nullptr, GetCurrentThreadId());
  if (before == nullptr || after == nullptr) {
    std::fprintf(stderr, "vchost: cannot hook the dialog's messages\n");
    return 2;
  }
  std::vector<double> total, open, copy, compose, fill, init, reference;
  std::size_t listingBytes = 0;
  for (int run = 0; run < runs; ++run) {
    // Back to zeros, or the hooks would take the fill of the previous run for this one's.
    g_moments = Moments();
    double setText = 0;
    vchost::Script script;
    script.Then([&] {
      HWND dialog = vchost::FindDialog("Functions");
      if (dialog == nullptr) return false;
      HWND box = GetDlgItem(dialog, kPrototypesId);
      const std::string listing = vchost::WindowText(box);
      listingBytes = listing.size();
      // The same text, once more, into the same control.
      SendMessageA(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
      // Read after the box has been emptied, so that the reference covers the setting of the
      // listing alone.
      const double start = Now();
      SendMessageA(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(listing.c_str()));
      setText = Now() - start;
      // Closing the dialog ends its modal loop, which lets the command, and with it script.Run,
      // return.
      vchost::PressButton(dialog, IDCANCEL);
      return true;
    });
    g_moments.command = Now();
    script.Run([&] { return addin.Command(1); });
    const Moments& m = g_moments;
    if (!script.finished() || script.timedOut() || m.fillEnd == 0) {
      std::fprintf(stderr, "vchost: run %d did not fill the text box\n", run + 1);
      UnhookWindowsHookEx(before);
      UnhookWindowsHookEx(after);
      return 1;
    }
    // With command 0, initStart 3, copied 4, fillStart 9, fillEnd 19 and initEnd 20, the total is
    // 20, made of 3 for creation and 17 for WM_INITDIALOG. Copy 1, composition 5 and fill 10 add
    // up to 16; the last 1 is work after the fill, which only `init` and `total` include.
    total.push_back(m.initEnd - m.command);
    open.push_back(m.initStart - m.command);
    copy.push_back(m.copied - m.initStart);
    compose.push_back(m.fillStart - m.copied);
    fill.push_back(m.fillEnd - m.fillStart);
    init.push_back(m.initEnd - m.initStart);
    reference.push_back(setText);
  }
  UnhookWindowsHookEx(before);
  UnhookWindowsHookEx(after);
  (void)main;

  // A ratio of two medians, not the median of each run's ratio.
  const double ratio = Median(init) / Median(reference);
  std::printf("document: %zu bytes, listing: %zu bytes, %d runs (medians, ms)\n", document.text.size(),
              listingBytes, runs);
  std::printf("  AddInCommand to end of WM_INITDIALOG  %10.2f\n", Median(total));
  std::printf("    dialog creation                      %10.2f\n", Median(open));
  std::printf("    document copy                        %10.2f\n", Median(copy));
  std::printf("    scan and composition                 %10.2f\n", Median(compose));
  std::printf("    text-box fill                        %10.2f\n", Median(fill));
  std::printf("  WM_INITDIALOG                          %10.2f\n", Median(init));
  std::printf("  one WM_SETTEXT of the listing          %10.2f\n", Median(reference));
  std::printf("  WM_INITDIALOG / WM_SETTEXT             %10.2f  (target <= 1.5)\n", ratio);
  return 0;
}

// The first step writes the listing as soon as the dialog is found; the second waits out the hold
// and presses Cancel. Returns the process status: 0 only when the command answered 1 and the
// script did not time out.
int RunPrint(const vchost::AddIn& addin, DWORD holdMs) {
  std::string shown;
  DWORD shownAt = 0;
  // The hold is added to the limit, or a long one would itself count as a timeout.
  vchost::Script script(holdMs + 60000);
  script
      .Then([&] {
        HWND dialog = vchost::FindDialog("Functions");
        if (dialog == nullptr) return false;
        shown = vchost::WindowText(GetDlgItem(dialog, kPrototypesId));
        std::fwrite(shown.data(), 1, shown.size(), stdout);
        // A reader at the other end of a pipe gets the listing now, while the dialog is still held
        // open.
        std::fflush(stdout);
        shownAt = GetTickCount();
        return true;
      })
      .Then([&] {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms.
        if (GetTickCount() - shownAt < holdMs) return false;
        vchost::PressButton(vchost::FindDialog("Functions"), IDCANCEL);
        return true;
      });
  const int result = script.Run([&] { return addin.Command(1); });
  return script.timedOut() ? 1 : (result == 1 ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The text already has CR LF line ends; in text mode the runtime would write each as CR CR LF.
  _setmode(_fileno(stdout), _O_BINARY);

  std::string source;
  if (!vchost::ReadFileBytes(options.file, source)) {
    std::fprintf(stderr, "vchost: cannot read %s\n", options.file.c_str());
    return 2;
  }
  // The document and the main window are declared before the add-in, so they are destroyed after
  // it.
  vchost::Document document(vchost::ToCrLf(source));
  vchost::MainWindow main(("vchost - " + options.file).c_str());
  main.activeDocument = document.hwnd();

  vchost::AddIn addin(options.addin);
  if (!addin.loaded()) {
    std::fprintf(stderr, "vchost: cannot load the add-in %s (error %lu)\n", options.addin.c_str(),
                 GetLastError());
    return 2;
  }
  if (addin.Main(main.hwnd(), vchost::kAddInLoad) == 0) {
    std::fprintf(stderr, "vchost: the add-in registered no command\n");
    return 1;
  }
  if (!options.bench) {
    main.ShowCommandMenu();
    ShowWindow(main.hwnd(), SW_SHOWNORMAL);
    UpdateWindow(main.hwnd());
  }

  int status;
  // --bench wins when --print is given too.
  if (options.bench) {
    status = RunBench(addin, main, document, options.runs);
  } else if (options.print) {
    status = RunPrint(addin, options.holdMs);
  } else {
    // The command runs at once, and again from the Add-ins menu until the
    // window is closed.
    main.onCommand = [&addin](int id) { addin.Command(id); };
    // The exit status comes from this first run alone; later runs from the menu do not change it.
    status = addin.Command(1) < 0 ? 1 : 0;
    MSG message;
    // GetMessage returns 0 for WM_QUIT and -1 on an error; the comparison ends the loop on both.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  // Sent while the main window still exists, since the add-in is handed its handle.
  addin.Main(main.hwnd(), vchost::kAddInUnload);
  return status;
}
