// The text box after the dialog's initialisation: the core's listing of the
// host's document when every request succeeds, nothing at all otherwise.
#include <climits>
#include <cstdlib>
#include <vector>

#include "addin_fixture.h"
#include "bulk_path.h"
#include "check.h"

namespace {

using vchost::Fill;

constexpr LRESULT kTextSize = LONG_MIN + 1;  // no row uses this answer

struct ListingRow {
  std::string name;
  std::string text;     // the document as the host holds it
  LRESULT length;       // its answer to the length request; kTextSize for the text's size
  Fill fill;
  std::string listed;   // what the listing must cover
};

// In place of `listed`: the listing covers what the host left in the block.
const char kFromBlock[] = "<the block>";

std::string Bytes(const char* text, std::size_t size) { return std::string(text, size); }

// `documents`: C files, each opened as the editor holds it, with CR LF.
void CheckListings(const vchost::AddIn& addin, vchost::MainWindow& main, const std::vector<std::string>& documents) {
  const std::string large = fixture::GenerateSource(8000);
  const std::string twoFunctions = "int a(void) { return 1; }\r\nint b(void) { return 2; }\r\n";

  std::vector<ListingRow> rows = {
      {"a generated file of 8000 definitions", large, kTextSize, Fill::kTerminated, large},
      {"no function: the frame alone", "int x;\r\n/* f(void) { } */\r\n", kTextSize, Fill::kTerminated,
       "int x;\r\n"},
      {"a NUL before the end", Bytes("int a(void) {}\r\n\0int b(void) {}\r\n", 33), kTextSize, Fill::kTerminated,
       "int a(void) {}\r\n"},
      {"exactly length characters, no terminator", twoFunctions, kTextSize, Fill::kExactLength, twoFunctions},
      {"all length + 1 bytes filled", twoFunctions, kTextSize, Fill::kWholeBlock, twoFunctions},
      // The byte the host writes at index length would open a body.
      {"all length + 1 bytes filled, the last one a brace", twoFunctions, 12, Fill::kWholeBlock,
       twoFunctions.substr(0, 12)},
      {"a length shorter than the text", twoFunctions, 27, Fill::kTerminated, twoFunctions.substr(0, 27)},
      {"a length longer than the text", twoFunctions, 4096, Fill::kTerminated, twoFunctions},
      {"bytes of 128 and above, and a %", "char *caf\xe9(char s[100 % 7], int \xff\xa0) { }\r\n", kTextSize,
       Fill::kTerminated, "char *caf\xe9(char s[100 % 7], int \xff\xa0) { }\r\n"},
      // Whatever the block held, read no further than its end.
      {"a text request that claims success and writes nothing", twoFunctions, 1 << 16, Fill::kNothing, kFromBlock},
      {"a text request that claims success, small block", twoFunctions, 3, Fill::kNothing, kFromBlock},
  };
  for (const std::string& path : documents) {
    std::string text;
    if (!vchost::ReadFileBytes(path, text)) text = "<" + path + " cannot be read>";
    text = vchost::ToCrLf(text);
    rows.push_back({path, text, kTextSize, Fill::kTerminated, text});
  }

  for (const ListingRow& row : rows) {
    check::Case test(row.name);
    vchost::Document document(row.text);
    if (row.length != kTextSize) document.length = row.length;
    document.fill = row.fill;
    main.activeDocument = document.hwnd();

    const fixture::Opening opening = fixture::Open(addin, 1, {}, &document);
    const std::string expected = fixture::CoreListing(row.listed == kFromBlock ? document.delivered : row.listed);
    test.Expect(opening.shown && !opening.timedOut, "the dialog did not show");
    test.ExpectText(opening.text, expected, "text box");
    test.Expect(document.blockTerminated, "the block was not terminated before the copy");
    test.Expect(document.blockSize == static_cast<std::size_t>(document.length) + 1,
                "block of %zu bytes for length %ld", document.blockSize, static_cast<long>(document.length));
    test.Expect(opening.blockFreed, "the block was not freed");
    test.Expect(opening.result == 1, "result %d", opening.result);
  }
}

// Every way the host can fail the requests leaves the text box empty, with
// no request sent after the one that failed.
enum class Active { kDocument, kNone, kNotAWindow, kMainWindow };

struct FailureRow {
  const char* name;
  Active active;
  LRESULT kind;
  LRESULT length;      // kTextSize for the text's size
  LRESULT textAnswer;
  std::vector<UINT> requests;
};

void CheckFailures(const vchost::AddIn& addin, vchost::MainWindow& main) {
  using namespace vchost;
  const std::vector<UINT> upToKind = {kGetActiveDocument, kGetKind};
  const std::vector<UINT> upToLength = {kGetActiveDocument, kGetKind, kGetTextLength};
  const std::vector<UINT> all = {kGetActiveDocument, kGetKind, kGetTextLength, kGetText};
  const std::vector<FailureRow> rows = {
      {"no active document", Active::kNone, 1, kTextSize, 1, {kGetActiveDocument}},
      {"an active document that is no window", Active::kNotAWindow, 1, kTextSize, 1, {kGetActiveDocument}},
      {"the main window as the active document", Active::kMainWindow, 1, kTextSize, 1, {kGetActiveDocument}},
      {"kind 0", Active::kDocument, 0, kTextSize, 1, upToKind},
      {"kind 2", Active::kDocument, 2, kTextSize, 1, upToKind},
      {"kind -1", Active::kDocument, -1, kTextSize, 1, upToKind},
      {"length 0", Active::kDocument, 1, 0, 1, upToLength},
      {"length -1", Active::kDocument, 1, -1, 1, upToLength},
      {"length INT_MIN", Active::kDocument, 1, INT_MIN, 1, upToLength},
      {"length INT_MAX, which cannot be allocated", Active::kDocument, 1, INT_MAX, 1, upToLength},
      {"text answer 0", Active::kDocument, 1, 1 << 20, 0, all},
      {"text answer -1", Active::kDocument, 1, 1 << 20, -1, all},
  };

  for (const FailureRow& row : rows) {
    check::Case test(row.name);
    Document document("int f(void) { return 0; }\r\n");
    document.kind = row.kind;
    if (row.length != kTextSize) document.length = row.length;
    document.textAnswer = row.textAnswer;
    switch (row.active) {
      case Active::kDocument: main.activeDocument = document.hwnd(); break;
      case Active::kNone: main.activeDocument = nullptr; break;
      case Active::kNotAWindow: main.activeDocument = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x7FF00004)); break;
      // It answers the document requests with 0, as any other window would.
      case Active::kMainWindow: main.activeDocument = main.hwnd(); break;
    }
    RequestLog().clear();

    const fixture::Opening opening = fixture::Open(addin, 1, {}, &document);
    test.Expect(opening.shown && !opening.timedOut, "the dialog did not show");
    test.ExpectText(opening.text, "", "text box");
    test.Expect(static_cast<DWORD>(opening.limit) > 30000, "text box limit %ld", static_cast<long>(opening.limit));
    std::vector<UINT> sent;
    for (const Request& request : RequestLog()) sent.push_back(request.message);
    test.Expect(sent == row.requests, "%zu requests sent, %zu expected", sent.size(), row.requests.size());
    if (document.block != nullptr) test.Expect(opening.blockFreed, "the block was not freed");
    test.Expect(opening.result == 1, "result %d", opening.result);
  }
}

// The dialog ends up as per-piece appends would leave it, and the user may
// type past the edit control's usual limit.
void CheckAfterInitialisation(const vchost::AddIn& addin, vchost::MainWindow& main) {
  check::Case test("caret, focus and limit after the listing");
  vchost::Document document("int f(void) { }\r\n");
  main.activeDocument = document.hwnd();
  const std::string expected = fixture::CoreListing(document.text);
  const fixture::Opening opening = fixture::Open(addin, 1);
  test.Expect(opening.selStart == expected.size() && opening.selEnd == expected.size(), "selection %lu..%lu",
              opening.selStart, opening.selEnd);
  test.Expect(opening.focusId == fixture::kSaveAs, "focus on control %d", opening.focusId);
  test.Expect(static_cast<DWORD>(opening.limit) > 30000, "text box limit %ld", static_cast<long>(opening.limit));
}

// Each opening asks the host again and starts from an empty text box.
void CheckSecondOpening(const vchost::AddIn& addin, vchost::MainWindow& main) {
  check::Case test("a second opening");
  vchost::Document first("int first(void) { }\r\n");
  vchost::Document second("int second(void) { }\r\n");
  main.activeDocument = first.hwnd();
  fixture::Open(addin, 1, [&](HWND dialog, vchost::Script&) {
    // The user's edits, and a change of document while the dialog is open.
    SendDlgItemMessageA(dialog, fixture::kPrototypes, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("typed"));
    main.activeDocument = second.hwnd();
    return true;
  });
  vchost::RequestLog().clear();
  const fixture::Opening opening = fixture::Open(addin, 2);
  test.ExpectText(opening.text, fixture::CoreListing(second.text), "text box");
  test.Expect(vchost::RequestLog().size() == 4, "%zu requests", vchost::RequestLog().size());
}

}  // namespace

// Arguments: the add-in, then C files to list. DECLEX_SQLITE may name one
// more, a large real one.
// `--path NAME`: the DLL was built for that bulk path alone, which a
// processor without it cannot run; the case is then reported as not run.
bool PathRunsHere(std::vector<std::string>& arguments) {
  if (arguments.size() < 2 || arguments[0] != "--path") return true;
  const std::string name = arguments[1];
  arguments.erase(arguments.begin(), arguments.begin() + 2);
  for (const declex::BulkPath path : declex::kAllPaths) {
    if (name == declex::NameOf(path) && declex::CanRun(path)) return true;
  }
  std::printf("SKIP the %s build of the dialog: this processor cannot run it\n", name.c_str());
  return false;
}

int main(int argc, char** argv) {
  if (!fixture::Start(argc, argv)) return 2;
  std::vector<std::string> documents(argv + 2, argv + argc);
  if (!PathRunsHere(documents)) return 0;
  if (const char* sqlite = std::getenv("DECLEX_SQLITE")) documents.push_back(sqlite);
  vchost::AddIn addin(fixture::AddInPath());
  vchost::MainWindow main;
  if (!fixture::Loaded(addin, &main)) return 1;
  CheckListings(addin, main, documents);
  CheckFailures(addin, main);
  CheckAfterInitialisation(addin, main);
  CheckSecondOpening(addin, main);
  return check::Finish();
}
