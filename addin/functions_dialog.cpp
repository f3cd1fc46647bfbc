// The "Functions" dialog: it copies the active document from the host, has
// the listing composed in memory and hands it to the text box in one piece.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>

#include "addin.h"
#include "composer.h"
#include "part_threads.h"
#include "text_box_sink.h"

namespace {

// Threads for a long document's reading in parts, started while the host
// copies the document: under Wine each takes most of a millisecond to
// start. The dialog's thread starts one, which starts the others, so that
// the copy waits for none of them. They wait for RunAll, and all have
// ended before the dialog goes on.
class EarlyThreads final : public declex::PartRunner {
 public:
  EarlyThreads() = default;
  EarlyThreads(const EarlyThreads&) = delete;
  EarlyThreads& operator=(const EarlyThreads&) = delete;
  ~EarlyThreads() { Finish(); }

  // Threads for `count` at once, the caller's among them.
  void Start(std::size_t count) {
    if (count < 2) return;
    go_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (go_ == nullptr) return;
    threads_ = count;
    helper_ = CreateThread(nullptr, kStack, &EarlyThreads::Helper, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (helper_ == nullptr) threads_ = 1;
  }

  void RunAll(std::size_t count, void (*task)(void*, std::size_t), void* context) override {
    if (helper_ == nullptr) {
      for (std::size_t i = 0; i < count; ++i) task(context, i);
      return;
    }
    queue_.count = count;
    queue_.task = task;
    queue_.context = context;
    Finish();
  }
  std::size_t Threads() const override { return threads_; }

  // The processors that the host may run on.
  static std::size_t Processors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
    std::size_t count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }

 private:
  // A part's reading needs little stack; a 32-bit process has little room.
  static constexpr SIZE_T kStack = 256 * 1024;

  // Lets the threads go, on the queue as it stands (empty without RunAll),
  // works on it too, and waits for them all.
  void Finish() {
    if (helper_ != nullptr) {
      SetEvent(go_);
      declex::PartQueue::Work(&queue_);
      WaitForSingleObject(helper_, INFINITE);
      CloseHandle(helper_);
      helper_ = nullptr;
    }
    if (go_ != nullptr) CloseHandle(go_);
    go_ = nullptr;
  }

  static DWORD WINAPI Worker(void* threads) {
    auto& self = *static_cast<EarlyThreads*>(threads);
    WaitForSingleObject(self.go_, INFINITE);
    declex::PartQueue::Work(&self.queue_);
    return 0;
  }

  // Starts the other threads, works as one of them, and waits for them.
  static DWORD WINAPI Helper(void* threads) {
    auto& self = *static_cast<EarlyThreads*>(threads);
    HANDLE workers[declex::PartThreads::kMostThreads];
    std::size_t started = 0;
    while (started + 2 < self.threads_ && started < declex::PartThreads::kMostThreads) {
      workers[started] =
          CreateThread(nullptr, kStack, &EarlyThreads::Worker, threads, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
      if (workers[started] == nullptr) break;  // the threads started take its share
      ++started;
    }
    Worker(threads);
    WaitForMultipleObjects(static_cast<DWORD>(started), workers, TRUE, INFINITE);
    for (std::size_t i = 0; i < started; ++i) CloseHandle(workers[i]);
    return 0;
  }

  HANDLE go_ = nullptr;
  HANDLE helper_ = nullptr;
  std::size_t threads_ = 1;
  declex::PartQueue queue_{0, nullptr, nullptr, {0}};
};

// The most that is reserved ahead: a huge document in a 32-bit process must
// not lose the room that its listing may need to grow.
constexpr std::size_t kListingReserveCap = std::size_t{16} << 20;

// Threads for a long document's reading in parts. Under Wine a thread takes
// most of a millisecond to start: past four they cost more than they gain
// on the largest documents (sqlite3.c's 9.8 MB).
constexpr std::size_t kMostThreads = 4;
// A document shorter than two of the scanner's shortest parts (128 KiB) is
// read in one go, and starts no thread.
constexpr std::size_t kPartsFrom = std::size_t{256} << 10;

// The document requests, in order. Any refusal ends the copy; the caller
// then leaves the text box empty. Returns a malloc'd NUL-terminated text and
// sets `length` to the host's answer, which the text never exceeds. The
// threads for a long one start before its text is asked for.
char* CopyActiveDocument(std::size_t& length, EarlyThreads& threads) {
  const auto document = reinterpret_cast<HWND>(SendMessageA(g_hwndHost, HOSTMSG_GET_ACTIVE_DOCUMENT, 0, 0));
  if (document == nullptr) return nullptr;
  if (SendMessageA(document, DOCMSG_GET_KIND, 0, 0) != 1) return nullptr;

  const LRESULT answer = SendMessageA(document, DOCMSG_GET_TEXT_LENGTH, 0, 0);
  if (answer <= 0) return nullptr;
  // Room for the terminator cannot wrap around, whatever the host answers:
  // a positive LRESULT plus one always fits in a size_t.
  static_assert(static_cast<unsigned long long>(std::numeric_limits<LRESULT>::max()) <
                    std::numeric_limits<std::size_t>::max(),
                "length + 1 fits in a size_t");
  const auto count = static_cast<std::size_t>(answer);
  if (count >= kPartsFrom) threads.Start(std::min(EarlyThreads::Processors(), kMostThreads));
  auto* text = static_cast<char*>(std::malloc(count + 1));
  if (text == nullptr) return nullptr;
  text[count] = '\0';

  if (SendMessageA(document, DOCMSG_GET_TEXT, static_cast<WPARAM>(answer), reinterpret_cast<LPARAM>(text)) <= 0) {
    std::free(text);
    return nullptr;
  }
  // The host may use all length + 1 bytes; the text still ends inside them.
  text[count] = '\0';
  length = count;
  return text;
}

// The edit control stops at 30,000 characters unless told otherwise, and the
// listing of a large file is ten times that. Lifting the limit also lets the
// user type past it.
void FillListing(HWND dialog) {
  SendDlgItemMessageA(dialog, IDC_PROTOTYPES, EM_SETLIMITTEXT, 0, 0);

  std::size_t length = 0;
  EarlyThreads threads;
  char* document = CopyActiveDocument(length, threads);
  if (document == nullptr) return;
  TextBoxSink listing(dialog, IDC_PROTOTYPES);
  // Growing the listing block by block cost about a tenth of the scan. A
  // listing is seldom more than a sixteenth of its document (sqlite3.c's is
  // a twenty-sixth), and pages that are not written cost nothing; a failed
  // reserve leaves the block to grow as before.
  listing.Reserve(std::min<std::size_t>(length / 16, kListingReserveCap) + 4096);
  const bool composed = ComposeListing(document, listing, &threads);
  std::free(document);
  if (composed) listing.Deliver();
}

}  // namespace

INT_PTR CALLBACK FunctionsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  switch (message) {
    // TRUE lets the dialog manager focus the first tab stop ("Save as...").
    case WM_INITDIALOG:
      FillListing(dialog);
      return TRUE;

    // Only the low word names the command; the notification is not looked at.
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDCANCEL:
          EndDialog(dialog, 1);
          return TRUE;
        case IDC_SAVE_AS:
          SaveListingAs(dialog);
          return FALSE;
        default:
          return FALSE;
      }

    // The close box.
    case WM_CLOSE:
      EndDialog(dialog, 0);
      return TRUE;

    // The dialog has a fixed size; the controls stay where the template puts them.
    case WM_SIZE:
      return TRUE;

    default:
      return FALSE;
  }
}

