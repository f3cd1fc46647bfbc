// The scanner's entry points: the bulk path is chosen here, once per scan.
// A library holds the paths that its build names (DECLEX_PATH_SSE2,
// DECLEX_PATH_PORTABLE); with both, SSE2 is taken where the processor has it.
#include "prototype_scanner.h"
#include "scan.h"

#if defined(DECLEX_PATH_SSE2) && defined(DECLEX_PATH_PORTABLE) && !defined(__SSE2__)
#include <cpuid.h>
#endif

namespace {

#if defined(DECLEX_PATH_SSE2) && defined(DECLEX_PATH_PORTABLE) && !defined(__SSE2__)
bool ProcessorHasSse2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (edx & bit_SSE2) != 0;
}
#endif

// The dialog's callback, as a consumer of reports.
class CallbackConsumer final : public declex::ReportConsumer {
 public:
  explicit CallbackConsumer(PrototypeCallback callback) : callback_(callback) {}
  // The text is the scanner's buffer, terminated after the header.
  void OnReport(const declex::Report& report) override { callback_(report.line, report.text.data()); }

 private:
  PrototypeCallback callback_;
};

}  // namespace

declex::ScanEnd declex::Scan(const char* text, const ScanOptions& options, ReportConsumer& consumer) {
#if defined(DECLEX_PATH_SSE2) && (defined(__SSE2__) || !defined(DECLEX_PATH_PORTABLE))
  return ScanSse2(text, options, consumer);
#elif defined(DECLEX_PATH_SSE2)
  return ProcessorHasSse2() ? ScanSse2(text, options, consumer) : ScanPortable(text, options, consumer);
#else
  return ScanPortable(text, options, consumer);
#endif
}

int ScanPrototypes(const char* text, PrototypeCallback callback) {
  CallbackConsumer consumer(callback);
  declex::Scan(text, declex::ScanOptions{}, consumer);
  return 0;
}
